/*
 * Opens a real main menu on an offscreen SDL platform for tests to derive from. A test calls open,
 * which fills the store with its accounts, sets the session to the player and leaves the menu
 * ready for input. The context ties platform services, store, settings, ads and session together,
 * and both the menu and the match screens are made from it, so these objects have to exist before
 * the menu does.
 */
#pragma once
// The main menu in the SDL backend, drawn offscreen on a virtual clock, with the in-process
// store holding the accounts a test gives.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "records/in_process_record_store.h"
#include "records/record_json.h"
#include "screens/login/login_controller.h"
#include "screens/menu/main_menu.h"
#include "session/login_screen_link.h"
#include "session/session_state.h"
#include "tests/app/offscreen_platform.h"
#include "tests/screens/real_match_screens.h"

namespace kl {

class SdlMenu : public ::testing::Test {
  protected:
    SessionState session;
    struct NoLogin final : LoginScreenLink {
        std::expected<void, std::string> openLoginScreen() override { return {}; }
    };

    // The menu of `name` with `coins`, after a login, over these accounts.
    void open(const std::vector<User>& accounts, const std::string& name, int coins) {
        std::string error;
        // The order matters: the store takes the platform's queue and clock, the context takes the
        // store, and the match screens take the context.
        platform = makeOffscreenPlatform(540, 960, error);
        ASSERT_NE(platform, nullptr) << error;
        store = std::make_unique<InProcessRecordStore>(platform->queue, platform->clock());
        settings.mainLink = "http://store.test/users/";
        for (const User& u : accounts) {
            store->setRaw(settings.mainLink, u.Username, toJson(u));
        }
        context = std::make_unique<ControllerContext>(
            ControllerContext{platform->services(), *store, settings, ads, session});
        matches = std::make_unique<RealMatchScreens>(*context);
        session.username = name;
        session.coins = coins;
        menu = openMainMenu(*context, login, *matches).value_or(nullptr);
        ASSERT_NE(menu, nullptr);
        menu->reset();
        platform->advance(0.0);
    }
    // The platform is destroyed here, while the context, login link and match screens given to the
    // menu are still alive; left to member order it would go after them.
    void TearDown() override { platform.reset(); }

    static User account(const std::string& name, int coins) {
        User u{};
        u.Username = name;
        u.Coins = coins;
        return u;
    }
    Vec2 centreOf(const ScreenObject& o) const { return {o.position().x, o.position().y}; }

    std::unique_ptr<SdlPlatform> platform;
    std::unique_ptr<InProcessRecordStore> store;
    ScreenSettings settings = [] {
        ScreenSettings s;
        return s;
    }();
    NoAds ads;
    NoLogin login;
    std::unique_ptr<ControllerContext> context;
    std::unique_ptr<RealMatchScreens> matches;
    MainMenu* menu = nullptr;
};

}  // namespace kl
