/*
 * Compares a board's two descriptions of itself, the piece arrays and the occupancy grids. For
 * each side it derives the grid its pieces call for, checking every piece on the way, and then
 * compares that with the stored grid. The first mismatch ends the search and is returned as text,
 * which the checking build prints with a diagram before it aborts.
 */
#include "rules/board_invariants.h"

#include <cstdio>
#include <cstdlib>

#include "rules/board_printer.h"

namespace kl {

namespace {

// The id is the piece's index in its side's array, so a report leads straight to the entry.
std::string where(Side side, std::size_t id, const Piece& piece) {
    return "side " + std::to_string(static_cast<int>(side)) + " piece " + std::to_string(id) +
           " (" + piece.record.Tag.str() + " at " + std::to_string(piece.record.CurrentRow) + "," +
           std::to_string(piece.record.CurrentColumn) + ")";
}

}  // namespace

std::optional<std::string> boardProblem(const BoardModel& board) {
    // Which piece stands on each square, to find two on one.
    std::array<std::array<bool, 9>, 9> taken{};
    // The taken squares are kept across both sides, so a piece of side Two on a square of side One
    // is found as well.
    for (Side side : {Side::One, Side::Two}) {
        Grid expected{};
        bool king = false;
        const auto& pieces = board.pieces(side);
        for (std::size_t id = 0; id < pieces.size(); ++id) {
            const Piece& piece = pieces[id];
            const int row = piece.record.CurrentRow;
            const int column = piece.record.CurrentColumn;
            if (!piece.imageEnabled) {
                if (row != -1 || column != -1) {
                    return where(side, id, piece) + " is captured but not on (-1, -1)";
                }
                // A captured piece adds nothing to the expected grid and does not count as a king.
                continue;
            }
            // Must come before the lookups below, which use row and column as array indexes.
            if (!onBoard(row, column)) {
                return where(side, id, piece) + " is on the board but off its squares";
            }
            if (taken[row][column]) {
                return where(side, id, piece) + " shares its square with another piece";
            }
            taken[row][column] = true;
            expected[row][column] = true;
            king = king || piece.kind() == PieceKind::King;
        }
        if (!king) {
            return "side " + std::to_string(static_cast<int>(side)) + " has no king on the board";
        }
        // Compared only after all pieces of the side are placed. The loops start at 0 so that a
        // stray mark in row 0 or column 0 is found too.
        const Grid& grid = board.grid(side);
        for (int row = 0; row <= 8; ++row) {
            for (int column = 0; column <= 8; ++column) {
                if (grid[row][column] != expected[row][column]) {
                    return "side " + std::to_string(static_cast<int>(side)) + "'s grid is " +
                           (grid[row][column] ? "set" : "clear") + " at " + std::to_string(row) +
                           "," + std::to_string(column) + " where its pieces say otherwise";
                }
            }
        }
    }
    return std::nullopt;
}

// The parameter is marked as possibly unused because the body is empty in builds without the
// check.
void checkBoardInvariants([[maybe_unused]] const BoardModel& board) {
#if !defined(NDEBUG) || defined(KL_CHECK_INVARIANTS)
    if (const auto problem = boardProblem(board)) {
        std::fprintf(stderr, "broken board after a move: %s\n%s", problem->c_str(),
                     boardDiagram(board).c_str());
        std::abort();
    }
#endif
}

}  // namespace kl
