#pragma once
// What the screens of one device share, and how they reach each other: the record store
// over HTTP, the settings the screens are built with, the ad controller, and the links
// between the login screen and the main menu. The app starts on the login screen; the
// developer entry opens a match at once instead, with a stand-in for the main menu that
// calls `onBackToMenu` when the player leaves.

#include <functional>
#include <memory>
#include <string>

#include "accounts/main_menu_entry.h"
#include "app/app_config.h"
#include "lobby/login_screen_link.h"
#include "match/controller_context.h"
#include "match/http_record_store.h"
#include "match/main_menu_link.h"
#include "platform/curl_http_client.h"

namespace kl {

class Connecting;
class GameScript;
class RegisterLogin;

class AppSession final : public MainMenuEntry, public LoginScreenLink {
  public:
    // `ads` is the ad controller on the main camera (NoAds for a device without ads).
    AppSession(Services services, const AppConfig& config, AdController& ads);
    ~AppSession() override;

    const ControllerContext& context() const { return context_; }

    // The app's start: the login screen (a remembered login logs in at once).
    RegisterLogin* start();
    // The main menu once a player has logged in; nullptr before.
    Connecting* menu() const { return menu_; }

    // The developer entry: pairs `user` with `enemy` in the first game store, as
    // matchmaking would, and opens the match screen. nullptr when the template is missing.
    GameScript* openDeveloperMatch(const std::string& user, const std::string& enemy, bool friendly,
                                   int coins);
    std::function<void()> onBackToMenu;

    // MainMenuEntry (for the login screen).
    void showMainMenu() override;
    void Reset() override;
    // LoginScreenLink (for the main menu's account switch).
    void openLoginScreen() override;

  private:
    // The main menu of the developer entry: leaving a match comes back here.
    struct StandInMenu final : MainMenuLink {
        explicit StandInMenu(AppSession& session) : session(session) {}
        void showMenuPanel() override {}
        void setMenuEnabled(bool) override {}
        void Reset() override;
        AppSession& session;
    };

    Services services_;
    ScreenSettings settings_;
    CurlHttpClient http_;
    HttpRecordStore store_;
    ControllerContext context_;
    StandInMenu standIn_{*this};
    Connecting* menu_ = nullptr;
};

}  // namespace kl
