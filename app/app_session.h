#pragma once
// What the screens of one device share, and how they reach each other: the record store
// over HTTP, the settings the screens are built with, the ad controller, and the links
// between the login screen and the main menu. The app starts on the login screen; the
// developer entry opens a match at once instead, with a stand-in for the main menu that
// calls `onBackToMenu` when the player leaves.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "app/app_config.h"
#include "platform/curl_http_client.h"
#include "records/http_record_store.h"
#include "session/controller_context.h"
#include "session/login_screen_link.h"
#include "session/main_menu_entry.h"
#include "session/main_menu_link.h"
#include "session/match_screen_link.h"
#include "session/session_state.h"

namespace kl {

class MainMenu;
class MatchController;
class LoginController;

class AppSession final : public MainMenuEntry, public LoginScreenLink, public MatchScreenLink {
  public:
    // `ads` is the ad controller on the main camera (NoAds for a device without ads).
    AppSession(Services services, const AppConfig& config, AdController& ads);
    ~AppSession() override;

    const ControllerContext& context() const { return context_; }
    // The folder where finished games are kept as PGN (the profile's `games/`); none: not
    // kept.
    void keepGamesIn(std::string directory) { settings_.gamesDirectory = std::move(directory); }

    // The app's start: the login screen (a remembered login logs in at once); nullptr, with
    // the reason in the log, when it cannot be made.
    LoginController* start();
    // The main menu once a player has logged in; nullptr before.
    MainMenu* menu() const { return menu_; }

    // The developer entry: pairs `user` with `enemy` in the first game store, as
    // matchmaking would, and opens the match screen. nullptr, with the reason in the log, when
    // it cannot be made.
    MatchController* openDeveloperMatch(const std::string& user, const std::string& enemy,
                                        bool friendly, int coins);
    std::function<void()> onBackToMenu;

    // MainMenuEntry (for the login screen).
    std::expected<void, std::string> showMainMenu() override;
    void reset() override;
    // LoginScreenLink (for the main menu's account switch).
    std::expected<void, std::string> openLoginScreen() override;
    // MatchScreenLink (for the main menu's matchmaking).
    std::expected<void, std::string> openMatch(MainMenuLink& menu) override;
    std::expected<void, std::string> openComputerMatch(MainMenuLink& menu, int level) override;

    // The state the screens of this device share.
    SessionState& state() { return state_; }

  private:
    // The screen `made`, or nullptr with the reason logged.
    template <typename Screen>
    Screen* opened(const char* screen, std::expected<Screen*, std::string> made);

    // The main menu of the developer entry: leaving a match comes back here.
    struct StandInMenu final : MainMenuLink {
        explicit StandInMenu(AppSession& session) : session(session) {}
        void showMenuPanel() override {}
        void setMenuEnabled(bool) override {}
        void reset() override;
        AppSession& session;
    };

    Services services_;
    ScreenSettings settings_;
    SessionState state_;
    CurlHttpClient http_;
    HttpRecordStore store_;
    ControllerContext context_;
    StandInMenu standIn_{*this};
    MainMenu* menu_ = nullptr;
};

}  // namespace kl
