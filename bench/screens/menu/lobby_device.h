#pragma once
// One device's main menu on the headless platform with the in-process store holding
// `accounts` accounts of others, for the lobby's benchmarks.

#include <memory>
#include <string>

#include "platform/headless/headless_platform.h"
#include "records/in_process_record_store.h"
#include "records/record_json.h"
#include "screens/login/login_controller.h"
#include "screens/menu/main_menu.h"
#include "session/login_screen_link.h"
#include "session/session_state.h"
#include "tests/screens/real_match_screens.h"

namespace kl {

struct LobbyDevice {
    SessionState session;
    struct NoLogin final : LoginScreenLink {
        std::expected<void, std::string> openLoginScreen() override { return {}; }
    };

    // Accounts "user100000"... with coins spread over every band; `looking` of them look.
    explicit LobbyDevice(int accounts, int looking = 0, bool ascendingCoins = false) {
        settings.mainLink = "http://store.test/users/";
        for (int i = 1; i <= 5; ++i) {
            settings.gameDatabases.push_back("http://store.test/games" + std::to_string(i) + "/");
        }
        for (int i = 0; i < accounts; ++i) {
            User u{};
            u.Username = "user" + std::to_string(100000 + i);
            u.enemyUsername = "default1";
            u.Password =
                "$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaGhhc2g";
            u.Coins = ascendingCoins ? i : (i * 7919) % 5000;
            u.isOnline = true;
            u.isLookingForGame = i < looking;
            u.CurrentGameLink = settings.gameDatabases[0];
            store.setRaw(settings.mainLink, u.Username, toJson(u));
        }
        session.username = "aaa";  // sorts first: this device may claim anyone
        session.coins = 200;
        session.password = "$argon2id$v=19$self";
        session.isOnline = true;
        menu = openMainMenu(context, login, matches).value_or(nullptr);
        menu->reset();
        platform.settle();
    }

    HeadlessPlatform platform{KL_ASSETS_DIR "/templates"};
    InProcessRecordStore store{platform.queue, platform.clock};
    ScreenSettings settings;
    NoAds ads;
    NoLogin login;
    ControllerContext context{platform.services(), store, settings, ads, session};
    RealMatchScreens matches{context};
    MainMenu* menu = nullptr;
};

}  // namespace kl
