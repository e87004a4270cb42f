#pragma once
// Moves in standard algebraic notation (SAN) for this game's rules: White is side 1, file a
// is column 1 and rank 1 is row 8. There is no castling, en passant or promotion, so a move
// is a piece letter (none for a pawn), the file and/or rank of the mover when another piece
// of its kind could reach the same square, "x" for a capture and the target square. "+"
// marks a move after which the opponent's king is attacked and "#" one after which the
// opponent has no legal move: in this game that side has lost, in check or not.

#include <expected>
#include <string>

#include "rules/board_model.h"

namespace kl {

// The move of the side's piece `pieceId` to [row, column], written for the position
// `before` (which it does not change). An error when the move is not legal there.
std::expected<std::string, std::string> moveToSan(const BoardModel& before, Side side, int pieceId,
                                                  int row, int column);

}  // namespace kl
