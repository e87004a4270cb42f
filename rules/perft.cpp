#include "rules/perft.h"

#include "rules/engine/move_generator.h"
#include "rules/fen.h"
#include "rules/move_execution.h"
#include "rules/move_generation.h"

namespace kl {

namespace {

// Counts the sequences below a position; at the last ply the legal targets are counted
// without being made.
std::uint64_t count(BoardModel& board, Side side, int depth) {
    std::uint64_t nodes = 0;
    const int pieceCount = static_cast<int>(board.pieces(side).size());
    for (int id = 0; id < pieceCount; ++id) {
        if (!board.pieces(side)[static_cast<std::size_t>(id)].imageEnabled) {
            continue;
        }
        const SquareList targets = legalTargets(board, side, id);
        if (depth == 1) {
            nodes += targets.size();
            continue;
        }
        for (const SquareCode& target : targets) {
            BoardModel next = board;
            executeMove(next, side, id, target.row(), target.column());
            nodes += count(next, opponent(side), depth - 1);
        }
    }
    return nodes;
}

}  // namespace

std::uint64_t perft(const BoardModel& board, Side side, int depth) {
    if (depth <= 0) {
        return 1;
    }
    // The compact position counts the same sequences much faster; the board model's own
    // generator covers the models it does not take (pieces of no kind, several kings).
    if (auto position = engine::Position::fromBoard(board, side)) {
        return engine::perft(*position, depth);
    }
    BoardModel work = board;
    return count(work, side, depth);
}

std::vector<RootMove> perftDivide(const BoardModel& board, Side side, int depth) {
    std::vector<RootMove> moves;
    if (depth <= 0) {
        return moves;
    }
    BoardModel work = board;
    const int pieceCount = static_cast<int>(work.pieces(side).size());
    for (int id = 0; id < pieceCount; ++id) {
        const Piece& piece = work.pieces(side)[static_cast<std::size_t>(id)];
        if (!piece.imageEnabled) {
            continue;
        }
        const std::string from = squareName(piece.record.CurrentRow, piece.record.CurrentColumn);
        const SquareList targets = legalTargets(work, side, id);
        for (const SquareCode& target : targets) {
            BoardModel next = work;
            executeMove(next, side, id, target.row(), target.column());
            moves.push_back(RootMove{from + squareName(target.row(), target.column()),
                                     perft(next, opponent(side), depth - 1)});
        }
    }
    return moves;
}

}  // namespace kl
