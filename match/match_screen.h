#pragma once
// Opening a match screen: a copy of the match screen's template (`settings.GameCanvas`)
// as a new root, with its controller, which starts the match between Connecting::Username
// and Connecting::enemyUsername in the game store Connecting::CurrentGameLink. The
// shared state must hold the pairing before this is called.

#include "match/controller_context.h"
#include "match/main_menu_link.h"

namespace kl {

class GameScript;

// nullptr when the template is missing.
GameScript* openMatchScreen(const ControllerContext& context, MainMenuLink& menu);

}  // namespace kl
