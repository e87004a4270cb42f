#pragma once
// Legal moves: the candidate squares of a piece, each tried on the grids in place and kept
// only when the mover's king is not attacked afterwards.

#include "rules/board_model.h"

namespace kl {

// The squares the piece may move to, in the order their move markers are shown. Empties
// the piece's possibleMoves before and after. Empty for an id that is not in the side's
// array, a captured piece (image disabled) or a piece whose square is off the board.
// Both grids are exactly as before when it returns.
SquareList legalTargets(BoardModel& board, Side side, int pieceId);

// Does the side have any legal move? Tries the pieces whose image is enabled in id order
// and stops at the first legal target.
bool hasAnyLegalMove(BoardModel& board, Side side);

}  // namespace kl
