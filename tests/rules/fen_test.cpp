/*
 * Checks that parseFen turns a FEN into the board model with White as Side::One at the high rows,
 * and that malformed text comes back as an error with a message. The result is tested for success
 * before it is dereferenced. squareName is checked as the way back from row and column to chess
 * notation.
 */
#include <gtest/gtest.h>

#include "rules/fen.h"

using namespace kl;

namespace {

const char* kStart = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

TEST(ParseFen, StartPositionMatchesTheStandardBoard) {
    const auto parsed = parseFen(kStart);
    ASSERT_TRUE(parsed) << parsed.error();
    const FenPosition& position = *parsed;
    const BoardModel standard = standardBoard();
    EXPECT_EQ(position.toMove, Side::One);
    EXPECT_EQ(position.board.pieces1Positions, standard.pieces1Positions);
    EXPECT_EQ(position.board.pieces2Positions, standard.pieces2Positions);
    // White's king on e1 is row 8, column 5; Black's on e8 is row 1, column 5.
    const auto kingOf = [&](Side side) {
        for (const Piece& p : position.board.pieces(side)) {
            if (p.kind() == PieceKind::King) {
                return std::pair{p.record.CurrentRow, p.record.CurrentColumn};
            }
        }
        // Rows and columns start at 1, so this pair matches no square and a missing king fails the
        // comparison.
        return std::pair{0, 0};
    };
    EXPECT_EQ(kingOf(Side::One), (std::pair{8, 5}));
    EXPECT_EQ(kingOf(Side::Two), (std::pair{1, 5}));
}

TEST(ParseFen, OnlyPawnsOnTheirStartingRankHaveNotMoved) {
    // Each side has one pawn at home, d2 and d7, and one away from home, d6 and d3. The kings
    // count as moved even on e1 and e8, since the flag is expected for pawns alone.
    const auto parsed = parseFen("4k3/3p4/3P4/8/8/3p4/3P4/4K3 b - - 0 1");
    ASSERT_TRUE(parsed) << parsed.error();
    const FenPosition& position = *parsed;
    EXPECT_EQ(position.toMove, Side::Two);
    for (Side side : {Side::One, Side::Two}) {
        for (const Piece& p : position.board.pieces(side)) {
            const int startRow = side == Side::One ? 7 : 2;
            EXPECT_EQ(p.record.isFirstMove,
                      p.kind() == PieceKind::Pawn && p.record.CurrentRow == startRow)
                << p.record.Tag.str() << p.record.CurrentRow;
        }
    }
}

TEST(ParseFen, BadInputIsAnErrorWithAMessage) {
    // After the empty text, the rows cover a missing or unknown side, too few or too many rows,
    // rows of nine or seven squares, the digit 9, an unknown letter, a missing king, a second king
    // and a surplus field.
    const char* bad[] = {
        "",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR x",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP w",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR/8 w",
        "rnbqkbnr/ppppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w",
        "rnbqkbnr/ppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w",
        "rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNX w",
        "rnbq1bnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBKKBNR w",
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1 extra",
    };
    for (const char* fen : bad) {
        const auto parsed = parseFen(fen);
        ASSERT_FALSE(parsed) << fen;
        EXPECT_TRUE(parsed.error().starts_with("bad FEN: ")) << fen << ": " << parsed.error();
    }
}

TEST(SquareName, UsesChessNotation) {
    // The rank is 9 minus the row, so row 8 gives 1 and row 1 gives 8. Row 0 is off the board and
    // gives the placeholder text.
    EXPECT_EQ(squareName(8, 5), "e1");
    EXPECT_EQ(squareName(1, 1), "a8");
    EXPECT_EQ(squareName(0, 1), "??");
}

}  // namespace
