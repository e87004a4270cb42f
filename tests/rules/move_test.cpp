// The move value and the one path that applies it: what it reports once applied, and the
// moves it refuses with the board unchanged.

#include <gtest/gtest.h>

#include <sstream>

#include "rules/move.h"
#include "tests/rules/board_fixture.h"

using namespace kl;

namespace {

// Ids of standardBoard(): 0..7 the back row from column 1, 8..15 the pawns.
constexpr int kQueen = 3, kBishopF = 5, kPawnE = 12, kPawnF = 13, kPawnG = 14, kPawnD = 11;

// Returns what apply gives back, not the move passed in, since the tests read capturedId, check
// and mate from that result. Rows run down from rank 8, so rank r is row 9 - r: e4 is row 5,
// column 5.
Move played(BoardModel& board, Side side, int id, int row, int column) {
    const auto move = moveOf(board, side, id, row, column);
    EXPECT_TRUE(move) << "side " << static_cast<int>(side) << " piece " << id;
    const auto applied = move ? apply(board, *move) : std::nullopt;
    EXPECT_TRUE(applied) << *move;
    return applied.value_or(Move{});
}

TEST(ApplyMove, AQuietMoveReportsNothingTaken) {
    BoardModel board = standardBoard();
    const Move move = played(board, Side::One, kPawnE, 5, 5);  // e4
    EXPECT_EQ(move.from, SquareCode::of(7, 5));
    EXPECT_EQ(move.to, SquareCode::of(5, 5));
    EXPECT_EQ(move.capturedId, std::nullopt);
    EXPECT_FALSE(move.check);
    EXPECT_FALSE(move.mate);
    // The occupancy grid is indexed by row, then column, and must change at both ends of the move:
    // e4 filled, e2 (row 7) emptied.
    EXPECT_TRUE(board.pieces1Positions[5][5]);
    EXPECT_FALSE(board.pieces1Positions[7][5]);
}

TEST(ApplyMove, ACaptureNamesTheTakenPiece) {
    BoardModel board = standardBoard();
    played(board, Side::One, kPawnE, 5, 5);                    // e4
    played(board, Side::Two, kPawnD, 4, 4);                    // d5
    const Move take = played(board, Side::One, kPawnE, 4, 4);  // exd5
    EXPECT_EQ(take.capturedId, kPawnD);
    // The taken piece keeps its slot and is switched off there, so the ids of the other pieces do
    // not shift.
    EXPECT_FALSE(board.BoardP2Pieces[kPawnD].imageEnabled);
}

TEST(ApplyMove, CheckAndMateAreKnownOnceApplied) {
    BoardModel board = standardBoard();
    played(board, Side::One, kPawnE, 5, 5);                    // e4
    played(board, Side::Two, kPawnF, 3, 6);                    // f6
    played(board, Side::One, 0 + 8, 6, 1);                     // a3
    played(board, Side::Two, kPawnG, 4, 7);                    // g5
    // The queen reaches h5 through e2, which the e-pawn left. The line h5-g6-f7-e8 is open, and
    // the g-pawn is already past g6, so nothing can block it.
    const Move mate = played(board, Side::One, kQueen, 4, 8);  // Qh5#
    EXPECT_TRUE(mate.check);
    EXPECT_TRUE(mate.mate);

    // The same queen move, but here the g-pawn is still on g7 and e7 is empty, so Black can answer
    // g6 or Ke7 and mate must stay false.
    BoardModel other = standardBoard();
    played(other, Side::One, kPawnE, 5, 5);                     // e4
    played(other, Side::Two, kPawnF, 3, 6);                     // f6
    played(other, Side::One, kBishopF, 4, 2);                   // Bb5: no check
    played(other, Side::Two, kPawnE, 3, 5);                     // e6
    const Move check = played(other, Side::One, kQueen, 4, 8);  // Qh5+, g6 blocks
    EXPECT_TRUE(check.check);
    EXPECT_FALSE(check.mate);
}

TEST(ApplyMove, RefusesAMoveThatDoesNotFitTheBoard) {
    BoardModel board = standardBoard();
    played(board, Side::One, kPawnE, 5, 5);  // e4
    played(board, Side::Two, kPawnD, 4, 4);  // d5
    played(board, Side::One, kPawnE, 4, 4);  // exd5: side 2's d-pawn is captured
    // Compared after each refusal, so a move rejected halfway through its updates would show. The
    // cases share one board and rely on it staying unchanged.
    const BoardModel before = board;

    // In order: side 1's d-pawn stands on row 7, not 6; side 2's was taken on row 4; ids end at
    // 15; rows end at 8.
    const struct {
        const char* name;
        Move move;
    } cases[] = {
        {"from a square the piece is not on",
         Move{Side::One, kPawnD, SquareCode::of(6, 4), SquareCode::of(5, 4)}},
        {"a captured piece", Move{Side::Two, kPawnD, SquareCode::of(4, 4), SquareCode::of(5, 4)}},
        {"an id out of range", Move{Side::Two, 16, SquareCode::of(2, 1), SquareCode::of(3, 1)}},
        {"a target off the board",
         Move{Side::One, kPawnD, SquareCode::of(7, 4), SquareCode::of(9, 4)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(apply(board, c.move), std::nullopt) << c.name;
        EXPECT_EQ(board, before) << c.name;
    }
    EXPECT_EQ(moveOf(board, Side::Two, kPawnD, 5, 4), std::nullopt);
    EXPECT_EQ(moveOf(board, Side::One, kPawnD, 0, 4), std::nullopt);
}

TEST(ApplyMove, PrintsAsSideSquaresAndOutcome) {
    std::ostringstream out;
    // Squares print as row digit, then column digit: row 1, column 4 gives 14. With check and mate
    // both set, only mate is printed.
    out << Move{Side::Two, 3, SquareCode::of(1, 4), SquareCode::of(5, 8), 13, true, true};
    EXPECT_EQ(out.str(), "side 2 piece 3 14-58 (takes 13, mate)");
}

}  // namespace
