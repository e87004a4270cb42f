/*
 * Turns a request into a move value and carries moves out on a board. moveOf fills in the squares
 * from the board as it stands; apply checks that the piece is still on the starting square,
 * executes the move and then reads check and mate from the changed board. The output operator
 * prints the result as text.
 */
#include "rules/move.h"

#include <ostream>

#include "rules/board_invariants.h"
#include "rules/check_test.h"
#include "rules/move_execution.h"
#include "rules/move_generation.h"

namespace kl {

std::optional<Move> moveOf(const BoardModel& board, Side side, int pieceId, int row, int column) {
    if (!canExecuteMove(board, side, pieceId, row, column)) {
        return std::nullopt;
    }
    // canExecuteMove has refused an id without a piece, so the pointer is not null.
    const PieceState& record = board.piece(side, pieceId)->record;
    Move move;
    move.side = side;
    move.pieceId = pieceId;
    move.from = SquareCode::of(record.CurrentRow, record.CurrentColumn);
    move.to = SquareCode::of(row, column);
    return move;
}

std::optional<Move> apply(BoardModel& board, const Move& move) {
    const Piece* piece = board.piece(move.side, move.pieceId);
    if (piece == nullptr || piece->record.CurrentRow != move.from.row() ||
        piece->record.CurrentColumn != move.from.column()) {
        return std::nullopt;
    }
    const MoveOutcome outcome =
        executeMove(board, move.side, move.pieceId, move.to.row(), move.to.column());
    if (!outcome.executed) {
        return std::nullopt;
    }
    Move applied = move;
    // The three result fields are overwritten, so values the caller left in them do not survive.
    applied.capturedId = outcome.capturedId;
    const Side enemy = opponent(move.side);
    applied.check = isKingAttacked(board, enemy);
    applied.mate = !hasAnyLegalMove(board, enemy);
    checkBoardInvariants(board);
    return applied;
}

std::ostream& operator<<(std::ostream& out, const Move& move) {
    out << "side " << static_cast<int>(move.side) << " piece " << move.pieceId << ' '
        << move.from.view() << '-' << move.to.view();
    if (move.capturedId || move.check || move.mate) {
        out << " (";
        const char* separator = "";
        if (move.capturedId) {
            out << "takes " << *move.capturedId;
            separator = ", ";
        }
        // Mate is tested first and stands for both, since a side without a legal move may also be
        // in check.
        if (move.mate) {
            out << separator << "mate";
        } else if (move.check) {
            out << separator << "check";
        }
        out << ')';
    }
    return out;
}

}  // namespace kl
