/*
 * Gives menu tests an `open` call in place of SetUp: until a test makes it, `platform`, `store`,
 * `context` and `menu` are null. It fakes the login by writing the name and coins into shared
 * statics, then opens the menu over the given accounts. Those statics outlive a test, so they are
 * reset on opening and again in TearDown.
 */
#pragma once
// The main menu in the SDL backend, drawn offscreen on a virtual clock, with the in-process
// store holding the accounts a test gives.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "accounts/register_login.h"
#include "lobby/connecting.h"
#include "lobby/login_screen_link.h"
#include "lobby/shared_state.h"
#include "match/in_process_record_store.h"
#include "match/record_json.h"
#include "tests/app/offscreen_platform.h"

namespace kl {

class SdlMenu : public ::testing::Test {
  protected:
    struct NoLogin final : LoginScreenLink {
        void openLoginScreen() override {}
    };

    // The menu of `name` with `coins`, after a login, over these accounts.
    void open(const std::vector<User>& accounts, const std::string& name, int coins) {
        // Has to come before the name and coins are set further down, or it would wipe them.
        resetSharedState();
        std::string error;
        platform = makeOffscreenPlatform(540, 960, error);
        ASSERT_NE(platform, nullptr) << error;
        // The store runs on the platform's queue and clock, so the platform is made first.
        store = std::make_unique<InProcessRecordStore>(platform->queue, platform->clock());
        settings.MainLink = "http://store.test/users/";
        for (const User& u : accounts) {
            store->setRaw(settings.MainLink, u.Username, toJson(u));
        }
        context = std::make_unique<ControllerContext>(
            ControllerContext{platform->services(), *store, settings, ads});
        Connecting::Username = name;
        RegisterLogin::Coins = coins;
        menu = openMainMenu(*context, login);
        ASSERT_NE(menu, nullptr);
        menu->Reset();
        platform->advance(0.0);
    }
    void TearDown() override {
        platform.reset();
        resetSharedState();
    }

    static User account(const std::string& name, int coins) {
        User u{User::Blank{}};
        u.Username = name;
        u.Coins = coins;
        return u;
    }
    // Drops the depth, leaving a canvas point.
    Vec2 centreOf(const ScreenObject& o) const { return {o.position().x, o.position().y}; }

    std::unique_ptr<SdlPlatform> platform;
    std::unique_ptr<InProcessRecordStore> store;
    ScreenSettings settings;
    NoAds ads;
    NoLogin login;
    std::unique_ptr<ControllerContext> context;
    Connecting* menu = nullptr;
};

}  // namespace kl
