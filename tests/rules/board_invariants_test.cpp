// The board's self-check and its printed form.

#include <gtest/gtest.h>

#include "rules/board_invariants.h"
#include "rules/board_printer.h"
#include "rules/move.h"
#include "tests/rules/board_fixture.h"

using namespace kl;

namespace {

// Each row spoils a fresh standard board in one way, so faults don't add up, and expects the exact
// message, with side, piece id and square.
TEST(BoardInvariants, FindTheFirstBrokenRule) {
    EXPECT_EQ(boardProblem(standardBoard()), std::nullopt);

    // Some rows break two rules at once, which fixes the order of the checks. Moving side 2's rook
    // to row 9 also leaves its grid bit at 1,1 without a piece, yet the message must name the
    // rook, so pieces are judged before the grid. The shared square counts across sides: side 2's
    // pawn lands on 7,1, where side 1 has its own.
    const struct {
        const char* name;
        void (*breakIt)(BoardModel&);
        const char* problem;
    } cases[] = {
        {"a grid bit without a piece", [](BoardModel& b) { b.pieces1Positions[5][5] = true; },
         "side 1's grid is set at 5,5 where its pieces say otherwise"},
        {"a piece without its grid bit", [](BoardModel& b) { b.pieces2Positions[2][3] = false; },
         "side 2's grid is clear at 2,3 where its pieces say otherwise"},
        {"row 0 set", [](BoardModel& b) { b.pieces1Positions[0][0] = true; },
         "side 1's grid is set at 0,0 where its pieces say otherwise"},
        {"a captured piece left on its square",
         [](BoardModel& b) { b.BoardP1Pieces[12].imageEnabled = false; },
         "side 1 piece 12 (Pawn at 7,5) is captured but not on (-1, -1)"},
        {"a piece off the squares", [](BoardModel& b) { b.BoardP2Pieces[0].record.CurrentRow = 9; },
         "side 2 piece 0 (Rook at 9,1) is on the board but off its squares"},
        {"two pieces on one square",
         [](BoardModel& b) { b.BoardP2Pieces[8].record.CurrentRow = 7; },
         "side 2 piece 8 (Pawn at 7,1) shares its square with another piece"},
        {"no king", [](BoardModel& b) { b.BoardP2Pieces[4].record.Tag = "Queen"; },
         "side 2 has no king on the board"},
    };
    for (const auto& c : cases) {
        BoardModel board = standardBoard();
        c.breakIt(board);
        EXPECT_EQ(boardProblem(board), std::optional<std::string>(c.problem)) << c.name;
    }
}

#if defined(KL_CHECK_INVARIANTS) || !defined(NDEBUG)
TEST(BoardInvariantsDeathTest, AMoveThatTakesAKingStopsWithTheBoardPrinted) {
    // This style runs the test binary anew for the dying child instead of carrying on from a bare
    // fork, which is unreliable once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The target is taken as legal: a queen "moving" onto the enemy king takes it.
    BoardModel board = boardWith({{"Queen", 5, 5}, {"King", 8, 5}}, {{"King", 1, 5}});
    // Piece 0 is the queen, the first one listed for side 1. She goes up column 5 from row 5 to
    // row 1.
    const Move move = *moveOf(board, Side::One, 0, 1, 5);
    // In the placement row 1 comes first: four empty squares, the queen on column 5, three empty
    // squares, hence 4Q3.
    EXPECT_DEATH(apply(board, move), "side 2 has no king on the board(.|\n)*fen 4Q3/");
}
#endif

// Row 1 is drawn at the top as rank 8, so the bit at 5,5 appears on rank 4 under e. The placement
// line still gives that row as 8, empty, because it follows the pieces and not the grid.
TEST(BoardPrinter, DrawsTheDiagramWithItsPlacement) {
    BoardModel board = standardBoard();
    board.pieces1Positions[5][5] = true;  // a grid bit with no piece shows
    EXPECT_EQ(boardDiagram(board),
              "8 r n b q k b n r\n"
              "7 p p p p p p p p\n"
              "6 . . . . . . . .\n"
              "5 . . . . . . . .\n"
              "4 . . . . * . . .\n"
              "3 . . . . . . . .\n"
              "2 P P P P P P P P\n"
              "1 R N B Q K B N R\n"
              "  a b c d e f g h\n"
              "fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR\n");
    // What a failing comparison of two boards prints.
    EXPECT_NE(::testing::PrintToString(board).find("4 . . . . * . . ."), std::string::npos);
}

}  // namespace
