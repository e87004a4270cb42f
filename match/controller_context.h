#pragma once
// What every controller is handed when its screen is built: the platform's services, the
// record store, the settings fixed for the screens and the ad controller. Controllers read
// nothing else of the app's configuration.

#include <string>
#include <vector>

#include "match/record_store.h"
#include "platform/services.h"
#include "presentation/ad_controller.h"

namespace kl {

// Settings fixed when the screens are built (the same for every screen of the app).
struct ScreenSettings {
    std::string MainLink;                                   // the account store's base address
    std::vector<std::string> GameDatabases;                 // the game stores' base addresses
    std::string GameCanvas = "GameCanvas";                  // the match screen's template
    std::string LeaderBoardElement = "LeaderBoardElement";  // a leaderboard row's template
};

struct ControllerContext {
    Services services;
    RecordStore& store;
    const ScreenSettings& settings;
    AdController& ads;
};

}  // namespace kl
