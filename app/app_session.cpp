#include "app/app_session.h"

#include "accounts/login_screen.h"
#include "accounts/register_login.h"
#include "lobby/connecting.h"
#include "lobby/settings_keys.h"
#include "match/match_screen.h"

namespace kl {

namespace {
ScreenSettings screenSettings(const AppConfig& config) {
    ScreenSettings s;
    s.MainLink = config.MainLink;
    s.GameDatabases = config.GameDatabases;
    return s;
}
CurlHttpOptions httpOptions(const AppConfig& config) {
    CurlHttpOptions options;
    if (config.storeToken) {
        options.bearerToken = *config.storeToken;
    }
    return options;
}
}  // namespace

AppSession::AppSession(Services services, const AppConfig& config, AdController& ads)
    : services_(services),
      settings_(screenSettings(config)),
      http_(services.queue, httpOptions(config)),
      store_(http_, services.queue),
      context_{services, store_, settings_, ads} {
    services.queue.setLog(&services.log);
}

AppSession::~AppSession() = default;

GameScript* AppSession::openDeveloperMatch(const std::string& user, const std::string& enemy,
                                           bool friendly, int coins) {
    Connecting::Username = user;
    Connecting::enemyUsername = enemy;
    Connecting::isInGame = true;
    Connecting::isLookingForGame = false;
    Connecting::GameCode = friendly ? "friends" : "";
    Connecting::CurrentGameLink =
        settings_.GameDatabases.empty() ? settings_.MainLink : settings_.GameDatabases[0];
    RegisterLogin::Coins = coins;
    RegisterLogin::isOnline = true;
    services_.settings.setInt(settings_keys::Friendly, friendly ? 1 : 0);
    return openMatchScreen(context_, standIn_);
}

void AppSession::StandInMenu::Reset() {
    Connecting::isInGame = false;
    if (session.onBackToMenu) {
        session.onBackToMenu();
    }
}

RegisterLogin* AppSession::start() {
    return kl::openLoginScreen(context_, *this);
}

void AppSession::showMainMenu() {
    menu_ = openMainMenu(context_, *this);
}

void AppSession::Reset() {
    if (menu_ != nullptr) {
        menu_->Reset();
    }
}

void AppSession::openLoginScreen() {
    kl::openLoginScreen(context_, *this);
}

}  // namespace kl
