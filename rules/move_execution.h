#pragma once
// Executing a move on the board model: the mover's grid and record, and the capture of an
// enemy piece on the target square. The target is taken as legal and not tested again.

#include <optional>

#include "rules/board_model.h"

namespace kl {

struct MoveOutcome {
    bool executed = false;
    int fromRow = -1;
    int fromColumn = -1;
    std::optional<int> capturedId;  // id in the enemy's array

    friend bool operator==(const MoveOutcome&, const MoveOutcome&) = default;
};

// Moves piece pieceId of the side to [row, column]. Does nothing (executed false) when the
// id is not in the side's array, the piece has been captured (position -1 or image
// disabled), or the piece's square or the target lies off the board: ids and squares may
// come from the opponent's record and are never trusted for indexing.
MoveOutcome executeMove(BoardModel& board, Side side, int pieceId, int row, int column);

// Whether executeMove would move the piece: the same guard, for callers that act before it.
bool canExecuteMove(const BoardModel& board, Side side, int pieceId, int row, int column);

}  // namespace kl
