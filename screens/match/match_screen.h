#pragma once
// Opening a match screen: a copy of the match screen's template (`settings.gameCanvas`)
// as a new root, with its controller.

#include <expected>
#include <string>

#include "rules/board_model.h"
#include "session/controller_context.h"
#include "session/main_menu_link.h"

namespace kl {

class MatchController;

// The match between the session state's `username` and `enemyUsername` in its game store
// `currentGameLink`; the session state must hold the pairing. The name that sorts first
// plays side 1. Fails, with nothing left in the scene, when the template is missing or
// lacks a widget that the controller needs; the reason names it.
std::expected<MatchController*, std::string> openMatchScreen(const ControllerContext& context,
                                                             MainMenuLink& menu);

// A friendly match against the computer at `level` (1 to 8), the own player on `mySide`;
// the session state's `enemyUsername` becomes "Computer (level N)". Nothing of the match is
// read from or written to a store. A rematch swaps the sides. Fails as openMatchScreen does.
std::expected<MatchController*, std::string> openComputerMatch(const ControllerContext& context,
                                                               MainMenuLink& menu, int level,
                                                               Side mySide = Side::One);

}  // namespace kl
