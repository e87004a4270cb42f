#pragma once
// Reading a chess position in FEN into a board model: White is side 1 (moves first, rank 1
// is row 8), Black is side 2 (rank 8 is row 1); file a is column 1. Only the placement and
// the side to move are read. A pawn on its starting rank has not moved yet.

#include <string>
#include <string_view>
#include <variant>

#include "rules/board_model.h"

struct FenPosition {
    BoardModel board;
    Side toMove = Side::One;
};

struct FenError {
    std::string message;
};

// Pieces go into each side's array in board order: row 1 first, column 1 first.
std::variant<FenPosition, FenError> parseFen(std::string_view fen);

// The square in chess notation: row 8, column 5 is "e1"; "??" off the board.
std::string squareName(int row, int column);
