#include "app/app_session.h"

#include <charconv>

#include "accounts/register_login.h"
#include "lobby/connecting.h"
#include "lobby/settings_keys.h"
#include "match/match_screen.h"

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

AppSession::AppSession(Services services, const AppConfig& config)
    : services_(services),
      settings_(screenSettings(config)),
      http_(services.queue, httpOptions(config)),
      store_(http_, services.queue),
      context_{services, store_, settings_, ads_} {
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
    Connecting::CurrentGameLink = settings_.GameDatabases.empty() ? settings_.MainLink
                                                                   : settings_.GameDatabases[0];
    RegisterLogin::Coins = coins;
    RegisterLogin::isOnline = true;
    services_.settings.setInt(settings_keys::Friendly, friendly ? 1 : 0);
    return openMatchScreen(context_, *this);
}

void AppSession::Reset() {
    Connecting::isInGame = false;
    if (onBackToMenu) {
        onBackToMenu();
    }
}

std::string partnerProfile(const std::string& profile) {
    constexpr std::string_view prefix = "player";
    if (profile.rfind(prefix, 0) == 0) {
        int n = 0;
        const char* begin = profile.data() + prefix.size();
        const char* end = profile.data() + profile.size();
        const auto result = std::from_chars(begin, end, n);
        if (result.ec == std::errc() && result.ptr == end && n >= 1) {
            return std::string(prefix) + std::to_string(n % 2 == 1 ? n + 1 : n - 1);
        }
    }
    return profile + "-rival";
}
