/*
 * Checks that executeMove keeps a piece's record and its side's grid in step, reports where the
 * move began and which enemy it took, and refuses impossible requests. Several tests compare whole
 * boards, so a change anywhere else in the model also shows. Some boards are deliberately made
 * inconsistent, to fix whether the list or the grid decides.
 */
#include <gtest/gtest.h>

#include "rules/move_execution.h"
#include "tests/rules/board_fixture.h"

using namespace kl;

namespace {

TEST(ExecuteMove, QuietMoveChangesOnlyTheMoversGridAndRecord) {
    BoardModel board = standardBoard();
    // The expected board is a copy edited by hand; what is not edited below must stay equal.
    BoardModel expected = board;
    const MoveOutcome outcome = executeMove(board, Side::One, 6, 6, 6);  // knight from [8,7]
    EXPECT_EQ(outcome, (MoveOutcome{true, 8, 7, std::nullopt}));
    expected.pieces1Positions[8][7] = false;
    expected.pieces1Positions[6][6] = true;
    PieceState& knight = expected.BoardP1Pieces[6].record;
    knight.CurrentRow = 6;
    knight.CurrentColumn = 6;
    knight.isFirstMove = false;
    EXPECT_EQ(board, expected);
}

TEST(ExecuteMove, CaptureTakesTheFirstEnemyOnTheTarget) {
    for (Side side : {Side::One, Side::Two}) {
        // Both rooks begin on [5,1]; the mover is then set back to [4,1] in its record and its
        // grid together. The same layout for both sides lets one body test each as the mover.
        BoardModel board =
            boardWith({{"Rook", 5, 1}, {"King", 8, 8}}, {{"Rook", 5, 1}, {"King", 1, 1}});
        const Side enemy = opponent(side);
        board.pieces(side)[0].record.CurrentRow = 4;  // the mover stands on [4,1]
        board.grid(side)[5][1] = false;
        board.grid(side)[4][1] = true;
        board.pieces(enemy).push_back(makePiece("Knight", 5, 1));  // a second record there
        const MoveOutcome outcome = executeMove(board, side, 0, 5, 1);
        // The captured id is 0, the rook: with two enemy records on the square, the lower index is
        // taken.
        EXPECT_EQ(outcome, (MoveOutcome{true, 4, 1, 0}));
        const Piece& taken = board.pieces(enemy)[0];
        EXPECT_FALSE(taken.imageEnabled);
        EXPECT_EQ(taken.record.CurrentRow, -1);
        EXPECT_EQ(taken.record.CurrentColumn, -1);
        EXPECT_FALSE(board.grid(enemy)[5][1]);
        EXPECT_TRUE(board.grid(side)[5][1]);
        EXPECT_FALSE(board.grid(side)[4][1]);
        // The knight, at index 2, stays in play although the enemy grid no longer marks its
        // square.
        EXPECT_TRUE(board.pieces(enemy)[2].imageEnabled);
    }
}

TEST(ExecuteMove, EnemyGridDecidesWhetherAnythingIsCaptured) {
    BoardModel board = boardWith({{"Rook", 5, 1}}, {{"Knight", 3, 1}});
    // The knight's record still says [3,1], but with the grid cleared nothing is captured and the
    // knight stays enabled.
    board.pieces2Positions[3][1] = false;
    EXPECT_EQ(executeMove(board, Side::One, 0, 3, 1).capturedId, std::nullopt);
    EXPECT_TRUE(board.BoardP2Pieces[0].imageEnabled);
}

TEST(ExecuteMove, ClearsIsFirstMoveForEveryKind) {
    BoardModel board = standardBoard();
    // The pawn from column 5 goes first and empties [2,5], the square the king then steps to.
    executeMove(board, Side::Two, 12, 4, 5);
    executeMove(board, Side::Two, 4, 2, 5);
    EXPECT_FALSE(board.BoardP2Pieces[12].record.isFirstMove);
    EXPECT_FALSE(board.BoardP2Pieces[4].record.isFirstMove);
    EXPECT_TRUE(board.BoardP2Pieces[11].record.isFirstMove);
}

TEST(ExecuteMove, RefusedMovesChangeNothing) {
    const struct {
        const char* name;
        int id;
        int row;
        int column;
    } rows[] = {{"NegativeId", -1, 6, 1},     {"IdPastTheEnd", 16, 6, 1},
                {"HugeId", 1 << 30, 6, 1},    {"RowZero", 8, 0, 1},
                {"RowNine", 8, 9, 1},         {"ColumnZero", 8, 6, 0},
                {"ColumnMinusOne", 8, 6, -1}, {"Captured", 9, 6, 2},
                {"ImageDisabled", 10, 6, 3},  {"CorruptSquare", 11, 6, 4}};
    BoardModel board = standardBoard();
    // Ids 9, 10 and 11 are spoiled in three ways: off the board as after a capture, disabled, and
    // on a row far outside the grid.
    board.BoardP1Pieces[9].record.CurrentRow = -1;
    board.BoardP1Pieces[9].record.CurrentColumn = -1;
    board.BoardP1Pieces[10].imageEnabled = false;
    board.BoardP1Pieces[11].record.CurrentRow = 40;
    // Copied after the pieces are spoiled, so any difference comes from executeMove itself.
    const BoardModel before = board;
    for (const auto& row : rows) {
        EXPECT_FALSE(executeMove(board, Side::One, row.id, row.row, row.column).executed)
            << row.name;
        EXPECT_EQ(board, before) << row.name;
    }
}

}  // namespace
