#pragma once
// The check test: is a side's king, or a square it might step to, attacked in the position
// that the two grids describe? Both questions only read the board.

#include "rules/board_model.h"

namespace kl {

// Is the side's king attacked by the other side's pieces? The king is the side's first king
// (in id order) whose image is enabled; a side without one is never attacked.
bool isKingAttacked(const BoardModel& board, Side side);

// Is [row, column] attacked by the pieces of the side's opponent? A pawn attacks a square
// only while a piece of `side` stands there, so a square the king steps to is set in the
// side's grid before asking. Any row or column is accepted; squares off the board are never
// attacked and never read.
bool isSquareAttacked(const BoardModel& board, Side side, int row, int column);

// The squares that the opponent's piece `attackerId` attacks while the test looks at
// [row, column], in the order it walks them: lines run on through the looked-at square and
// end on the first other piece (included when it is one of `side`'s). Empty for an id that
// is not in the opponent's array, a captured piece or one whose square is not set in its
// grid.
SquareList attackedSquares(const BoardModel& board, Side side, int attackerId, int row, int column);

}  // namespace kl
