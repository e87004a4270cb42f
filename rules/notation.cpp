/*
 * Writes a legal move in algebraic notation. moveToSan works on a copy of the board: it first
 * tests that the move is legal, then builds the letter, the mover's file or rank, the capture sign
 * and the target square while the copy still shows the position before the move. The move is then
 * executed on the copy, and the opponent's situation decides the closing sign.
 */
#include "rules/notation.h"

#include <algorithm>

#include "rules/check_test.h"
#include "rules/fen.h"
#include "rules/move_execution.h"
#include "rules/move_generation.h"

namespace kl {

namespace {

const char* letterOf(PieceKind kind) {
    switch (kind) {
        case PieceKind::King:
            return "K";
        case PieceKind::Queen:
            return "Q";
        case PieceKind::Rook:
            return "R";
        case PieceKind::Bishop:
            return "B";
        case PieceKind::Knight:
            return "N";
        default:
            return "";
    }
}

bool reaches(BoardModel& board, Side side, int pieceId, int row, int column) {
    const SquareList targets = legalTargets(board, side, pieceId);
    return std::ranges::find(targets, SquareCode::of(row, column)) != targets.end();
}

// The file, the rank or both of the mover, as far as the other pieces of its kind that
// could also move to the target make them needed.
std::string disambiguation(BoardModel& board, Side side, int pieceId, int row, int column) {
    const Piece& mover = board.pieces(side)[static_cast<std::size_t>(pieceId)];
    bool rival = false, sameFile = false, sameRank = false;
    const int count = static_cast<int>(board.pieces(side).size());
    for (int id = 0; id < count; ++id) {
        const Piece& other = board.pieces(side)[static_cast<std::size_t>(id)];
        // The cheap tests come first, as reaches generates the other piece's legal moves. A piece
        // that would expose its king by going there is therefore no rival.
        if (id == pieceId || !other.imageEnabled || other.kind() != mover.kind() ||
            !reaches(board, side, id, row, column)) {
            continue;
        }
        rival = true;
        sameFile = sameFile || other.record.CurrentColumn == mover.record.CurrentColumn;
        sameRank = sameRank || other.record.CurrentRow == mover.record.CurrentRow;
    }
    if (!rival) {
        return "";
    }
    const std::string from = squareName(mover.record.CurrentRow, mover.record.CurrentColumn);
    // The file is preferred: with knights on b1 and f3 both reaching d2, the first gives "b". With
    // rooks on a1 and a5 going to a3 the file is shared, so the first gives the rank, "1".
    if (!sameFile) {
        return from.substr(0, 1);
    }
    if (!sameRank) {
        return from.substr(1, 1);
    }
    // Queens on e4, h4 and h1 can all reach e1; for the one on h4 neither file nor rank is enough,
    // giving "h4".
    return from;
}

}  // namespace

std::expected<std::string, std::string> moveToSan(const BoardModel& before, Side side, int pieceId,
                                                  int row, int column) {
    BoardModel board = before;
    const Piece* piece = board.piece(side, pieceId);
    if (piece == nullptr || !piece->imageEnabled || !onBoard(row, column) ||
        !reaches(board, side, pieceId, row, column)) {
        return std::unexpected("not a legal move of side " +
                               std::to_string(static_cast<int>(side)) + " piece " +
                               std::to_string(pieceId) + " to " + squareName(row, column));
    }
    const PieceKind kind = piece->kind();
    const std::string from = squareName(piece->record.CurrentRow, piece->record.CurrentColumn);
    // Read before executeMove clears the captured piece's cell.
    const bool capture = board.occupied(opponent(side), row, column);

    std::string san = letterOf(kind);
    if (kind == PieceKind::Pawn) {
        // A pawn from e4 taking on d5 gives "exd5".
        san += capture ? from.substr(0, 1) : "";
    } else {
        san += disambiguation(board, side, pieceId, row, column);
    }
    san += (capture ? "x" : "") + squareName(row, column);

    executeMove(board, side, pieceId, row, column);
    // Asked before the check test, since a side without a legal move may be in check too and would
    // otherwise get "+".
    if (!hasAnyLegalMove(board, opponent(side))) {
        san += "#";
    } else if (isKingAttacked(board, opponent(side))) {
        san += "+";
    }
    return san;
}

}  // namespace kl
