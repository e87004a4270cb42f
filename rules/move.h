#pragma once
// A move as a value, and the one way a move changes a board. Both sides' moves, the own
// ones made by clicks and the opponent's read from its record, go through `apply`.

#include <iosfwd>
#include <optional>

#include "rules/board_model.h"

namespace kl {

struct Move {
    Side side = Side::One;
    // The moving piece's id in its side's array: the id the match record carries.
    int pieceId = -1;
    SquareCode from;
    SquareCode to;
    // Known once applied: the id of the enemy piece taken on `to`, whether the enemy king
    // is attacked afterwards, and whether the enemy then has no legal move (in this game
    // the side to move without one has lost, in check or not).
    std::optional<int> capturedId = {};
    bool check = false;
    bool mate = false;

    friend bool operator==(const Move&, const Move&) = default;
};

// The move of the side's piece `pieceId` to [row, column] as the board stands; none when
// the piece cannot be moved there (an id not in the array, a captured piece, or a square
// off the board: ids and squares may come from the network). Legality is not tested.
std::optional<Move> moveOf(const BoardModel& board, Side side, int pieceId, int row, int column);

// Executes the move on the board and returns it with what it captured and how it left the
// opponent; none, with the board unchanged, when its piece does not stand on `from` or
// cannot be moved (see moveOf). The target is taken as legal. In builds with invariant
// checks the board is checked afterwards and a broken one stops the program, printed.
std::optional<Move> apply(BoardModel& board, const Move& move);

// "side 1 piece 12 75-55 (takes 3, check)", for logs and failing tests.
std::ostream& operator<<(std::ostream& out, const Move& move);

}  // namespace kl
