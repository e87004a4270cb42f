/*
 * Holds what one device's screens share and opens the screens with it. The login screen gets the
 * session as its way to the main menu, the menu gets it as its way to the login and match screens,
 * and a match gets the menu it returns to. Member order in the class matters: store_ is built on
 * http_, and context_ from store_, settings_ and state_. A screen that cannot be made comes back
 * as an error text, or from start() and the developer entry as nullptr.
 */
#include "app/app_session.h"

#include "screens/login/login_controller.h"
#include "screens/login/login_screen.h"
#include "screens/match/match_screen.h"
#include "screens/menu/main_menu.h"
#include "session/settings_keys.h"

namespace kl {

namespace {
ScreenSettings screenSettings(const AppConfig& config) {
    ScreenSettings s;
    s.mainLink = config.mainLink;
    s.gameDatabases = config.gameDatabases;
    return s;
}
// Without a token the options keep their defaults; with one, the game stores and the account store
// are listed as its origins.
CurlHttpOptions httpOptions(const AppConfig& config) {
    CurlHttpOptions options;
    if (config.storeToken) {
        options.bearerToken = *config.storeToken;
        options.tokenOrigins = config.gameDatabases;
        options.tokenOrigins.push_back(config.mainLink);
    }
    return options;
}
}  // namespace

AppSession::AppSession(Services services, const AppConfig& config, AdController& ads)
    : services_(services),
      settings_(screenSettings(config)),
      http_(services.queue, httpOptions(config)),
      store_(http_, services.queue, services.clock),
      context_{services, store_, settings_, ads, state_} {
    services.queue.setLog(&services.log);
    // A write the store will never take is not sent again: the log says which and why.
    store_.onWriteRefused([log = &services.log](const std::string& address, int status,
                                                const std::string& reason) {
        log->write("store: refused " + address + " (" + std::to_string(status) + "): " + reason);
    });
    // The board turned for the player of Black unless this player has chosen otherwise.
    if (!services.settings.has(settings_keys::MyPiecesAtBottom)) {
        // Written just while the key is absent, so a stored 0 survives the next start.
        services.settings.setInt(settings_keys::MyPiecesAtBottom, 1);
    }
}

AppSession::~AppSession() = default;

MatchController* AppSession::openDeveloperMatch(const std::string& user, const std::string& enemy,
                                                bool friendly, int coins) {
    // The shared state is filled in before the match screen is opened, because that screen is made
    // from context_, which was built with state_.
    state_.username = user;
    state_.enemyUsername = enemy;
    state_.isInGame = true;
    state_.isLookingForGame = false;
    state_.gameCode = friendly ? "friends" : "";
    // Game store 0, or the account store's address when no game stores are configured.
    state_.currentGameLink =
        settings_.gameDatabases.empty() ? settings_.mainLink : settings_.gameDatabases[0];
    state_.coins = coins;
    state_.isOnline = true;
    services_.settings.setInt(settings_keys::Friendly, friendly ? 1 : 0);
    return opened("match", openMatchScreen(context_, standIn_));
}

void AppSession::StandInMenu::reset() {
    // Cleared before the callback, so that whoever handles it already finds the device out of the
    // match.
    session.state_.isInGame = false;
    if (session.onBackToMenu) {
        session.onBackToMenu();
    }
}

template <typename Screen>
Screen* AppSession::opened(const char* screen, std::expected<Screen*, std::string> made) {
    if (!made) {
        services_.log.write(std::string("app: cannot open the ") + screen +
                            " screen: " + made.error());
        return nullptr;
    }
    return *made;
}

LoginController* AppSession::start() {
    // The `kl::` is needed: inside the class the plain name finds the member openLoginScreen(),
    // which takes no arguments.
    return opened("login", kl::openLoginScreen(context_, *this));
}

std::expected<void, std::string> AppSession::showMainMenu() {
    auto made = openMainMenu(context_, *this, *this);
    if (!made) {
        return std::unexpected(made.error());
    }
    // Set on success alone; after a failure menu() returns what it returned before.
    menu_ = *made;
    return {};
}

void AppSession::reset() {
    // Before the first login there is no menu yet, and the call does nothing.
    if (menu_ != nullptr) {
        menu_->reset();
    }
}

std::expected<void, std::string> AppSession::openMatch(MainMenuLink& menu) {
    if (auto made = openMatchScreen(context_, menu); !made) {
        return std::unexpected(made.error());
    }
    return {};
}

std::expected<void, std::string> AppSession::openComputerMatch(MainMenuLink& menu, int level) {
    // The caller's menu is passed on, so leaving this match leads back there and not to standIn_.
    if (auto made = kl::openComputerMatch(context_, menu, level); !made) {
        return std::unexpected(made.error());
    }
    return {};
}

std::expected<void, std::string> AppSession::openLoginScreen() {
    if (auto made = kl::openLoginScreen(context_, *this); !made) {
        return std::unexpected(made.error());
    }
    return {};
}

}  // namespace kl
