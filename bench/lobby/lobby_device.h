#pragma once
// One device's main menu on the headless platform with the in-process store holding
// `accounts` accounts of others, for the lobby's benchmarks.

#include <memory>
#include <string>

#include "accounts/register_login.h"
#include "lobby/connecting.h"
#include "lobby/login_screen_link.h"
#include "lobby/shared_state.h"
#include "match/in_process_record_store.h"
#include "match/record_json.h"
#include "platform/headless/headless_platform.h"

namespace kl {

struct LobbyDevice {
    struct NoLogin final : LoginScreenLink {
        void openLoginScreen() override {}
    };

    // Accounts "user100000"... with coins spread over every band; `looking` of them look.
    explicit LobbyDevice(int accounts, int looking = 0, bool ascendingCoins = false) {
        settings.MainLink = "http://store.test/users/";
        for (int i = 1; i <= 5; ++i) {
            settings.GameDatabases.push_back("http://store.test/games" + std::to_string(i) + "/");
        }
        for (int i = 0; i < accounts; ++i) {
            User u{User::Blank{}};
            u.Username = "user" + std::to_string(100000 + i);
            u.enemyUsername = "default1";
            u.Password =
                "$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHRzYWx0$aGFzaGhhc2hoYXNoaGFzaGhhc2g";
            u.Coins = ascendingCoins ? i : (i * 7919) % 5000;
            u.isOnline = true;
            u.isLookingForGame = i < looking;
            u.CurrentGameLink = settings.GameDatabases[0];
            store.setRaw(settings.MainLink, u.Username, toJson(u));
        }
        resetSharedState();
        Connecting::Username = "aaa";  // sorts first: this device may claim anyone
        RegisterLogin::Coins = 200;
        RegisterLogin::Password = "$argon2id$v=19$self";
        RegisterLogin::isOnline = true;
        menu = openMainMenu(context, login);
        menu->Reset();
        platform.settle();
    }

    HeadlessPlatform platform{KL_ASSETS_DIR "/templates"};
    InProcessRecordStore store{platform.queue, platform.clock};
    ScreenSettings settings;
    NoAds ads;
    NoLogin login;
    ControllerContext context{platform.services(), store, settings, ads};
    Connecting* menu = nullptr;
};

}  // namespace kl
