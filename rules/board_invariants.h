#pragma once
// What every board of a match holds after each move, checked in the spirit of a chess
// engine's position self-check: each side has its king on the board, and the two grids say
// exactly where the pieces of the arrays stand.

#include <optional>
#include <string>

#include "rules/board_model.h"

namespace kl {

// The first broken rule, in words; none for a sound board. A piece on the board has its
// image enabled and a square on the board; a captured one has its image disabled and
// stands on (-1, -1); no two pieces share a square; each grid is true exactly at its
// side's pieces' squares (row 0 and column 0 never); each side has an enabled king.
std::optional<std::string> boardProblem(const BoardModel& board);

// Stops the program with the problem and the board printed when the board is broken: in
// debug builds and builds made with KL_CHECK_INVARIANTS (the tests' builds); otherwise
// nothing.
void checkBoardInvariants(const BoardModel& board);

}  // namespace kl
