#pragma once
// What makes one match screen's match: who the other side is (its `Opponent`), the side this
// device plays, whether the match keeps the account's books, and how a rematch opens the
// next screen. A match through the store is set up from the session's pairing; a match
// against the computer keeps no books at all (friendly, nothing read or written).

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/timers.h"
#include "rules/board_model.h"
#include "screens/match/opponent.h"
#include "session/controller_context.h"
#include "session/main_menu_link.h"

namespace kl {

class MatchController;

struct MatchSetup {
    // Makes the opponent of this screen, on the screen's timers.
    using OpponentFactory = std::function<std::unique_ptr<Opponent>(Timers&)>;
    // Opens the screen of the next match (a rematch); the reason when it cannot.
    using Reopen = std::function<std::expected<MatchController*, std::string>(
        const ControllerContext&, MainMenuLink&)>;

    OpponentFactory makeOpponent;
    Side mySide = Side::One;
    // No coins and no account record written, whatever the settings say.
    bool offline = false;
    Reopen rematch;
};

}  // namespace kl
