#pragma once
// The check test: is the king of the tested side attacked in the position that the two
// grids describe? While it works it refills the possibleMoves list of every attacking
// piece that takes part with the squares that piece attacks.

#include "rules/board_model.h"

namespace kl {

// With isTheKingChecking false the tested square is that of the tested side's first king
// (in id order) whose image is enabled, and krow/kcolumn are ignored; with true it is
// [krow, kcolumn]. Any row or column is accepted; squares off the board are never read.
bool isStillInCheck(BoardModel& board, Side tested, bool isTheKingChecking, int krow, int kcolumn);

inline bool isP1StillInCheck(BoardModel& board, bool isTheKingChecking, int krow, int kcolumn) {
    return isStillInCheck(board, Side::One, isTheKingChecking, krow, kcolumn);
}
inline bool isP2StillInCheck(BoardModel& board, bool isTheKingChecking, int krow, int kcolumn) {
    return isStillInCheck(board, Side::Two, isTheKingChecking, krow, kcolumn);
}

}  // namespace kl
