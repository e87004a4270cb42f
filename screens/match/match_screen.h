#pragma once
// Opening a match screen: a copy of the match screen's template (`settings.gameCanvas`)
// as a new root, with its controller, which starts the match between the session state's
// `username` and `enemyUsername` in its game store `currentGameLink`. The session state
// must hold the pairing before this is called.

#include <expected>
#include <string>

#include "session/controller_context.h"
#include "session/main_menu_link.h"

namespace kl {

class MatchController;

// Fails, with nothing left in the scene, when the template is missing or lacks a widget
// that the controller needs; the reason names it.
std::expected<MatchController*, std::string> openMatchScreen(const ControllerContext& context,
                                                             MainMenuLink& menu);

}  // namespace kl
