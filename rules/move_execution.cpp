/*
 * Carries a move out on the grids and piece records without asking whether it is legal. Both
 * functions share one guard, so a refused move leaves the board untouched. The mover's grid and
 * record are updated first, then an enemy piece on the target is looked up and taken off.
 */
#include "rules/move_execution.h"

namespace kl {

bool canExecuteMove(const BoardModel& board, Side side, int pieceId, int row, int column) {
    const Piece* piece = board.piece(side, pieceId);
    // A captured piece stands on (-1, -1); any other square off the board is a corrupt
    // record and is refused the same way.
    return piece != nullptr && piece->imageEnabled && onBoard(row, column) &&
           onBoard(piece->record.CurrentRow, piece->record.CurrentColumn);
}

MoveOutcome executeMove(BoardModel& board, Side side, int pieceId, int row, int column) {
    MoveOutcome outcome;
    if (!canExecuteMove(board, side, pieceId, row, column)) {
        return outcome;
    }
    PieceState& record = board.piece(side, pieceId)->record;

    outcome.executed = true;
    outcome.fromRow = record.CurrentRow;
    outcome.fromColumn = record.CurrentColumn;

    Grid& own = board.grid(side);
    // The record still holds the starting square here; it is overwritten after the grid cell is
    // cleared.
    own[record.CurrentRow][record.CurrentColumn] = false;
    own[row][column] = true;

    record.CurrentRow = row;
    record.CurrentColumn = column;
    record.isFirstMove = false;

    const Side enemySide = opponent(side);
    Grid& enemy = board.grid(enemySide);
    // The grid says whether there is anything to capture, which spares quiet moves the search
    // through the array.
    if (enemy[row][column]) {
        std::vector<Piece>& enemies = board.pieces(enemySide);
        for (std::size_t id = 0; id < enemies.size(); ++id) {
            PieceState& taken = enemies[id].record;
            if (taken.CurrentRow == row && taken.CurrentColumn == column) {
                enemy[row][column] = false;
                enemies[id].imageEnabled = false;
                // Off the board the piece no longer matches a square, and canExecuteMove refuses
                // it.
                taken.CurrentRow = -1;
                taken.CurrentColumn = -1;
                outcome.capturedId = static_cast<int>(id);
                break;
            }
        }
    }
    return outcome;
}

}  // namespace kl
