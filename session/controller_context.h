#pragma once
// What every controller is handed when its screen is built: the platform's services, the
// record store, the settings fixed for the screens, the ad controller and the session state
// the screens share. Controllers read nothing else of the app's configuration.

#include <string>
#include <vector>

#include "platform/services.h"
#include "records/record_store.h"
#include "session/ad_controller.h"
#include "session/session_state.h"

namespace kl {

// Settings fixed when the screens are built (the same for every screen of the app).
struct ScreenSettings {
    std::string mainLink;                                   // the account store's base address
    std::vector<std::string> gameDatabases;                 // the game stores' base addresses
    std::string gameCanvas = "GameCanvas";                  // the match screen's template
    std::string leaderBoardElement = "LeaderBoardElement";  // a leaderboard row's template
    std::string gamesDirectory = {};  // where finished games are kept as PGN; empty: not kept
};

struct ControllerContext {
    Services services;
    RecordStore& store;
    const ScreenSettings& settings;
    AdController& ads;
    SessionState& session;
};

}  // namespace kl
