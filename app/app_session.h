#pragma once
// What the screens of one device share: the record store over HTTP, the settings the screens
// are built with, the ad controller and the main menu the match screen returns to. Until
// players are paired by the main menu, a device opens its match straight away (the
// developer entry) and "the main menu" is a stand-in that calls `onBackToMenu`.

#include <functional>
#include <memory>
#include <string>

#include "app/app_config.h"
#include "match/controller_context.h"
#include "match/http_record_store.h"
#include "match/main_menu_link.h"
#include "platform/curl_http_client.h"

class GameScript;

class AppSession final : public MainMenuLink {
  public:
    AppSession(Services services, const AppConfig& config);
    ~AppSession() override;

    const ControllerContext& context() const { return context_; }

    // Pairs `user` with `enemy` in the first game store, as matchmaking would, and opens the
    // match screen. nullptr when the template is missing.
    GameScript* openDeveloperMatch(const std::string& user, const std::string& enemy,
                                   bool friendly, int coins);

    // The stand-in main menu: leaving a match comes back here.
    void showMenuPanel() override {}
    void setMenuEnabled(bool) override {}
    void Reset() override;
    std::function<void()> onBackToMenu;

  private:
    Services services_;
    ScreenSettings settings_;
    CurlHttpClient http_;
    HttpRecordStore store_;
    NoAds ads_;
    ControllerContext context_;
};

// The user name a profile plays as, and its partner for the developer entry: player1 plays
// player2, player3 plays player4, and so on; any other profile plays "<profile>-rival".
std::string partnerProfile(const std::string& profile);
