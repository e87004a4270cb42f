#pragma once
// Reading a chess position in FEN into a board model: White is side 1 (moves first, rank 1
// is row 8), Black is side 2 (rank 8 is row 1); file a is column 1. Only the placement and
// the side to move are read. A pawn on its starting rank has not moved yet.

#include <expected>
#include <string>
#include <string_view>

#include "rules/board_model.h"

namespace kl {

struct FenPosition {
    BoardModel board;
    Side toMove = Side::One;
};

// Pieces go into each side's array in board order: row 1 first, column 1 first. A bad FEN
// gives a message starting "bad FEN: ".
std::expected<FenPosition, std::string> parseFen(std::string_view fen);

// The square in chess notation: row 8, column 5 is "e1"; "??" off the board.
std::string squareName(int row, int column);

}  // namespace kl
