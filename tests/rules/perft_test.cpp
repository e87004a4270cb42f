#include <gtest/gtest.h>

#include <ostream>

#include "rules/fen.h"
#include "rules/perft.h"

using namespace kl;

namespace {

// Counts without castling, en passant or promotion: a pawn reaching the far row stays a
// pawn and has no moves from there. Rows marked "standard" are the published counts,
// which no missing rule touches at that depth. "reference" rows come from a general chess
// program with castling and en passant left out and each promotion counted as one move
// (promotions occur at most at the last ply there). "hand" rows are counted by hand.
struct PerftRow {
    const char* name;
    const char* fen;
    int depth;
    std::uint64_t count;
};

void PrintTo(const PerftRow& row, std::ostream* os) {
    *os << row.name << ": " << row.fen << " to depth " << row.depth << " gives " << row.count;
}

class Perft : public testing::TestWithParam<PerftRow> {};

TEST_P(Perft, CountsMoveSequences) {
    const PerftRow& row = GetParam();
    const auto parsed = parseFen(row.fen);
    ASSERT_TRUE(parsed) << parsed.error();
    const FenPosition& position = *parsed;
    EXPECT_EQ(perft(position.board, position.toMove, row.depth), row.count);
}

constexpr const char* kStart = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1";
// The third standard test position: no castling; en passant appears from depth 3 on
// (standard 2812 and 43238), and at depth 2 it is illegal because it would expose the king.
constexpr const char* kRookEnding = "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1";
// "Kiwipete" with the castling rights taken away (standard counts with castling: 48, 2039).
constexpr const char* kKiwipete =
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w - - 0 1";

INSTANTIATE_TEST_SUITE_P(
    Positions, Perft,
    testing::Values(
        // standard
        PerftRow{"StartDepth1", kStart, 1, 20}, PerftRow{"StartDepth2", kStart, 2, 400},
        PerftRow{"StartDepth3", kStart, 3, 8902}, PerftRow{"StartDepth4", kStart, 4, 197281},
        PerftRow{"RookEndingDepth1", kRookEnding, 1, 14},
        PerftRow{"RookEndingDepth2", kRookEnding, 2, 191},
        // reference
        PerftRow{"RookEndingDepth3", kRookEnding, 3, 2810},
        PerftRow{"RookEndingDepth4", kRookEnding, 4, 43087},
        PerftRow{"KiwipeteWithoutCastlingDepth1", kKiwipete, 1, 46},
        PerftRow{"KiwipeteWithoutCastlingDepth2", kKiwipete, 2, 1865},
        PerftRow{"KiwipeteWithoutCastlingDepth3", kKiwipete, 3, 86585},
        PerftRow{"KingInCheckByAnAdjacentRook", "4k3/8/8/8/8/8/4r3/4K3 w - - 0 1", 3, 126},
        PerftRow{"PinnedBishop", "4k3/4r3/8/8/8/8/4B3/4K3 w - - 0 1", 3, 790},
        PerftRow{"KingsInOpposition", "8/8/8/3k4/8/3K4/8/8 w - - 0 1", 4, 1920},
        PerftRow{"BlockedPawns", "4k3/8/8/3p4/3P4/8/8/4K3 w - - 0 1", 4, 1156},
        PerftRow{"SymmetricCentre", "rnbqkbnr/ppp1pppp/8/3p4/3P4/8/PPP1PPPP/RNBQKBNR w - - 0 1", 3,
                 20675},
        PerftRow{"BlackToMoveAfterBb5",
                 "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b - - 0 1", 3, 27682},
        PerftRow{"BackRowMate", "R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", 1, 0},
        PerftRow{"NoMoveWithoutCheck", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 1, 0},
        // hand: 5 king moves and b8 (one move, not four promotions); then Black's king has
        // 5 moves after each, since the pawn on b8 attacks nothing.
        PerftRow{"PawnOneStepFromTheFarRowDepth1", "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", 1, 6},
        PerftRow{"PawnOneStepFromTheFarRowDepth2", "4k3/1P6/8/8/8/8/8/4K3 w - - 0 1", 2, 30},
        // hand: 5 king moves and g1; after a king move White's king has 4 (f1 is attacked
        // by the pawn on g2), after g1 it has 5: 5 * 4 + 5.
        PerftRow{"BlackPawnOneStepFromTheFarRow", "4k3/8/8/8/8/8/6p1/4K3 b - - 0 1", 2, 25},
        // hand: the pawn on b8 stays there with no move; 5 king moves, then 5 for Black.
        PerftRow{"PawnOnTheFarRow", "1P2k3/8/8/8/8/8/8/4K3 w - - 0 1", 2, 25}),
    [](const testing::TestParamInfo<PerftRow>& info) { return std::string(info.param.name); });

TEST(PerftDivide, SplitsTheCountByFirstMove) {
    const std::vector<RootMove> moves = perftDivide(standardBoard(), Side::One, 2);
    ASSERT_EQ(moves.size(), 20u);
    EXPECT_EQ(moves.front().move, "b1a3");  // id 1, the knight on b1, comes first
    std::uint64_t total = 0;
    for (const RootMove& m : moves) {
        EXPECT_EQ(m.count, 20u) << m.move;
        total += m.count;
    }
    EXPECT_EQ(total, 400u);
}

TEST(Perft, DepthZeroIsOneSequence) {
    EXPECT_EQ(perft(standardBoard(), Side::One, 0), 1u);
}

}  // namespace
