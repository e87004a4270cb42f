#pragma once
// One device's main menu on the headless platform (virtual clock) with the in-process
// store. The other devices of a scenario are their account records, written straight
// into the store.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/headless/headless_platform.h"
#include "records/in_process_record_store.h"
#include "records/record_json.h"
#include "screens/menu/main_menu.h"
#include "session/login_screen_link.h"
#include "session/session_state.h"
#include "tests/screens/real_match_screens.h"

namespace kl {

inline constexpr const char* kUsers = "http://store.test/users/";

class RecordingAds final : public AdController {
  public:
    void ShowBannerAd() override { ++bannersShown; }
    void HideBanner() override { ++bannersHidden; }
    void ShowInterstitial() override { ++interstitials; }
    void ShowRewarded() override {}
    int bannersShown = 0;
    int bannersHidden = 0;
    int interstitials = 0;
};

class RecordingLogin final : public LoginScreenLink {
  public:
    std::expected<void, std::string> openLoginScreen() override {
        if (refusal) {
            return std::unexpected(*refusal);
        }
        ++opened;
        return {};
    }
    int opened = 0;
    // Set: the login screen cannot be made, for this reason.
    std::optional<std::string> refusal;
};

class MenuFixture : public ::testing::Test {
  protected:
    MenuFixture() {
        for (int i = 1; i <= 5; ++i) {
            settings.gameDatabases.push_back("http://store.test/games" + std::to_string(i) + "/");
        }
    }

    // What a login does before the menu shows: the session state, then the menu and reset.
    void logIn(const std::string& name, int coins) {
        session.username = name;
        session.coins = coins;
        session.password = "$argon2id$v=19$test";
        session.isOnline = true;
        const auto opened = openMainMenu(context, login, matches);
        ASSERT_TRUE(opened) << opened.error();
        menu = *opened;
        menu->reset();
        platform.settle();
    }

    ScreenObject* widget(const std::string& name) const {
        return platform.scene.roots().empty() ? nullptr : canvas()->findDescendant(name);
    }
    ScreenObject* canvas() const {
        for (const auto& root : platform.scene.roots()) {
            if (root->name() == "MenuCanvas") {
                return root.get();
            }
        }
        return nullptr;
    }
    bool shown(const std::string& name) const {
        ScreenObject* o = widget(name);
        return o != nullptr && o->activeInHierarchy();
    }
    std::string text(const std::string& name) const {
        ScreenObject* o = widget(name);
        return o != nullptr && o->label ? o->label->text : "<none>";
    }
    bool click(const std::string& name) {
        ScreenObject* o = widget(name);
        return o != nullptr && platform.click(*o);
    }

    // An account record stored as another device would have written it.
    User account(const std::string& name, int coins, bool lookingNow = true,
                 const std::string& code = "") {
        User u{};
        u.Username = name;
        u.enemyUsername = "default1";
        u.GameCode = code;
        u.Password = "$argon2id$v=19$other";
        u.isLookingForGame = lookingNow;
        u.Coins = coins;
        u.isOnline = true;
        u.CurrentGameLink = settings.gameDatabases[0];
        return u;
    }
    void put(const User& u) { store.setRaw(kUsers, u.Username, toJson(u)); }
    std::optional<User> stored(const std::string& name) const {
        auto raw = store.raw(kUsers, name);
        if (!raw) {
            return std::nullopt;
        }
        auto parsed = parseUser(*raw);
        return parsed.result == ReadResult::Found ? std::optional<User>(parsed.record)
                                                  : std::nullopt;
    }
    // What the device of a claimed player does: it takes the proposal up, in a game with
    // its claimer and no longer looking.
    void takeUp(const std::string& name) {
        User answer = *stored(name);
        answer.isLookingForGame = false;
        put(answer);
    }
    bool matchOpen() const { return platform.scene.find("GameCanvas(Clone)") != nullptr; }

    HeadlessPlatform platform{KL_ASSETS_DIR "/templates"};
    InProcessRecordStore store{platform.queue, platform.clock};
    ScreenSettings settings = [] {
        ScreenSettings s;
        s.mainLink = kUsers;
        return s;
    }();
    RecordingAds ads;
    RecordingLogin login;
    SessionState session;
    ControllerContext context{platform.services(), store, settings, ads, session};
    RealMatchScreens matches{context};
    MainMenu* menu = nullptr;
};

}  // namespace kl
