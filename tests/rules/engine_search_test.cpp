/*
 * Tests the search and the playing levels on whole positions: short wins of known length, lost
 * positions, legality of the chosen move, limits, repeatability, and games between levels. A side
 * that cannot move has lost, whether or not it is in check, and the expected scores and winners
 * rest on that rule. Results are checked against the move generator where possible, not just
 * against the search's own score. Seeds and node budgets are fixed so that a failure can be
 * repeated.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <random>
#include <string>

#include "rules/engine/levels.h"
#include "rules/engine/move_generator.h"
#include "rules/engine/search.h"

using namespace kl::engine;

namespace {

const std::atomic<bool> kNeverStop{false};

// ASSERT cannot be used in a function that returns a value, so a bad FEN is recorded as a failure
// and the start position stands in to let the test finish.
Position at(const char* fen) {
    auto position = Position::fromFen(fen);
    EXPECT_TRUE(position.has_value()) << fen;
    return position.value_or(Position::start());
}

// Judges a win by the rules alone, on a copy, independently of the score the search reports.
bool opponentHasNoMove(const Position& position, PackedMove move) {
    Position after = position;
    Undo undo;
    after.make(move, undo);
    return !hasLegalMove(after);
}

struct WinCase {
    const char* name;
    const char* fen;
    // Counts the winner's own moves: 2 stands for move, reply, move.
    int movesToWin;
    bool byStalemate;  // the final position leaves the loser without a move and not in check
};

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of WinCase; a
// failure then shows the name and the FEN.
void PrintTo(const WinCase& c, std::ostream* os) {
    *os << c.name << ": " << c.fen;
}

class SearchFindsTheWin : public testing::TestWithParam<WinCase> {};

TEST_P(SearchFindsTheWin, ScoresTheWinAndPlaysItsFirstMove) {
    const WinCase& c = GetParam();
    const Position position = at(c.fen);
    Search search(1);
    // Depth 6 covers the longest case: a win in two takes three plies, and one more shows that the
    // loser has no move.
    const SearchResult result = search.run(position, SearchLimits{6, 0, {}}, kNeverStop);
    ASSERT_TRUE(isMateScore(result.score)) << result.score;
    EXPECT_EQ(mateInMoves(result.score), c.movesToWin);
    ASSERT_FALSE(result.pv.empty());
    EXPECT_EQ(result.pv.front(), result.best);
    if (c.movesToWin == 1) {
        EXPECT_TRUE(opponentHasNoMove(position, result.best)) << moveText(result.best);
        Position after = position;
        Undo undo;
        after.make(result.best, undo);
        // Separates the two ways to win: mate leaves the loser in check, stalemate does not.
        EXPECT_EQ(after.inCheck(), !c.byStalemate) << moveText(result.best);
    } else {
        // Whatever the reply, a winning move follows.
        Position after = position;
        Undo undo;
        after.make(result.best, undo);
        MoveList replies;
        generateMoves(after, replies);
        ASSERT_FALSE(replies.empty());
        // Each reply is played on its own copy of the position, and after it the winner must have
        // a win in one. The same Search object answers them all, so earlier runs must not spoil
        // later ones.
        for (const PackedMove reply : replies) {
            Position next = after;
            Undo replyUndo;
            next.make(reply, replyUndo);
            const SearchResult answer = search.run(next, SearchLimits{3, 0, {}}, kNeverStop);
            EXPECT_EQ(mateInMoves(answer.score), 1) << moveText(reply);
        }
    }
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores. In StalemateWinsInOne the king goes from f7 to f8: it still covers g7 and g8, the
// knight covers h7, and the king on h8 is stuck without being in check. In the ladder cases one
// rook shuts the row in front of the king and the other then mates on the back row.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchFindsTheWin,
    testing::Values(WinCase{"BackRowMateInOne", "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1", 1, false},
                    WinCase{"BlackMatesInOne", "r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1", 1, false},
                    // The knight cannot give mate; keeping the box shut stalemates, which wins.
                    WinCase{"StalemateWinsInOne", "7k/5K2/8/6N1/8/8/8/8 w - - 0 1", 1, true},
                    WinCase{"RookLadderMateInTwo", "6k1/8/8/8/8/8/R7/1R4K1 w - - 0 1", 2, false},
                    WinCase{"BlackRookLadderMateInTwo", "1r4k1/r7/8/8/8/8/8/6K1 b - - 0 1", 2,
                            false}),
    [](const testing::TestParamInfo<WinCase>& info) { return std::string(info.param.name); });

// The first position is mate, the second leaves Black without a move but not in check. Both score
// the full loss, because the game is already over at the root.
TEST(Search, ScoresAPositionWithoutAMoveAsLostAndGivesNoMove) {
    Search search(1);
    for (const char* fen :
         {"R5k1/5ppp/8/8/8/8/8/6K1 b - - 0 1", "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1"}) {
        const SearchResult result = search.run(at(fen), SearchLimits{}, kNeverStop);
        EXPECT_TRUE(result.best.isNone()) << fen;
        EXPECT_EQ(result.score, -kMateScore) << fen;
    }
}

// Along random games, the search's move is always one of the legal moves (never one into
// check), whether the side is in check, pinned or free.
TEST(Search, AlwaysPlaysALegalMove) {
    std::mt19937 random(7);
    // One Search serves all six games, so whatever it keeps between runs must not lead to an
    // illegal move in an unrelated position.
    Search search(1);
    for (int game = 0; game < 6; ++game) {
        Position position = Position::start();
        for (int ply = 0; ply < 80; ++ply) {
            MoveList moves;
            generateMoves(position, moves);
            if (moves.empty()) {
                break;
            }
            // The small limits keep up to 6 * 80 = 480 searches short. The searched move is then
            // played at plies 0, 3, 6 and so on, a random legal one at the others.
            const SearchResult result = search.run(position, SearchLimits{3, 3000, {}}, kNeverStop);
            ASSERT_NE(std::ranges::find(moves, result.best), moves.end())
                << position.fen() << " " << moveText(result.best);
            Undo undo;
            // Mostly random moves, so that the games reach many kinds of position.
            position.make(ply % 3 == 0 ? result.best : moves[random() % moves.size()], undo);
        }
    }
}

TEST(Search, HoldsItsNodeBudgetAndStopsAtTheFlag) {
    const Position middlegame =
        at("r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQK2R w - - 0 1");
    for (const std::uint64_t budget : {2000u, 20000u}) {
        // A new Search for each budget, so the larger one gains nothing from the smaller one's
        // work.
        Search search(1);
        const SearchResult result =
            search.run(middlegame, SearchLimits{60, budget, {}}, kNeverStop);
        // The count may pass the budget by one node, no more.
        EXPECT_LE(result.nodes, budget + 1);
        EXPECT_GE(result.depth, 2);
        EXPECT_FALSE(result.best.isNone());
    }
    // Raised before the start: the first iteration still gives a move.
    const std::atomic<bool> stopped{true};
    Search search(1);
    const SearchResult result = search.run(middlegame, SearchLimits{}, stopped);
    // Exactly 1: a raised flag must not cut off the first iteration, but must prevent a second.
    EXPECT_EQ(result.depth, 1);
    EXPECT_FALSE(result.best.isNone());
}

TEST(Search, IsTheSameOnEveryRun) {
    const Position middlegame =
        at("r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQK2R w - - 0 1");
    // Two separate objects, so neither starts with results of the other. Equal node counts are the
    // strictest check, since a different search order can still end in the same move and score.
    Search first(1);
    Search second(1);
    const SearchResult a = first.run(middlegame, SearchLimits{60, 30000, {}}, kNeverStop);
    const SearchResult b = second.run(middlegame, SearchLimits{60, 30000, {}}, kNeverStop);
    EXPECT_EQ(a.best, b.best);
    EXPECT_EQ(a.score, b.score);
    EXPECT_EQ(a.nodes, b.nodes);
}

// 1 when side 1 wins, 0 when side 2 wins, -1 when neither has won after maxPlies.
int play(LevelPlayer& one, LevelPlayer& two, int maxPlies, std::uint64_t nodes) {
    Position position = Position::start();
    // The depth is set near its maximum so that the node budget is what ends a search.
    const SearchLimits narrowed{kMaxPly - 1, nodes, {}};
    for (int ply = 0; ply < maxPlies; ++ply) {
        LevelPlayer& mover = position.toMove() == 0 ? one : two;
        const SearchResult result = mover.choose(position, kNeverStop, narrowed);
        // The side to move has no move and so has lost: index 0 to move means side 2 wins, which
        // returns 0.
        if (result.best.isNone()) {
            return position.toMove() == 0 ? 0 : 1;
        }
        Undo undo;
        position.make(result.best, undo);
    }
    return -1;
}

// The levels' order in a cheap form: a strong level (its budget narrowed so the test stays
// short) wins with either colour against a weak one, the same way on every run.
TEST(Levels, AStrongLevelBeatsAWeakOneWithEitherColour) {
    struct Pair {
        int strong;
        int weak;
    };
    for (const Pair pair : {Pair{8, 1}, Pair{5, 2}}) {
        for (int strongSide = 0; strongSide < 2; ++strongSide) {
            // New players with fixed seeds for each game, so no game depends on the one before.
            LevelPlayer strong(pair.strong, 11, 1);
            LevelPlayer weak(pair.weak, 12, 1);
            const int winner =
                strongSide == 0 ? play(strong, weak, 300, 4000) : play(weak, strong, 300, 4000);
            // The strong level is side 1 when strongSide is 0, so 1 is expected then and 0
            // otherwise. An unfinished game returns -1, matches neither and fails.
            EXPECT_EQ(winner, strongSide == 0 ? 1 : 0)
                << "level " << pair.strong << " against " << pair.weak;
        }
    }
}

TEST(Levels, LowLevelsChooseAmongNearBestMovesByTheirSeed) {
    const Position start = Position::start();
    // Joins eight choices made by one new player from the same position. Two seeds may well agree
    // on a single choice, so the whole sequence is compared.
    auto moves = [&](std::uint64_t seed) {
        LevelPlayer player(1, seed, 1);
        std::string out;
        for (int i = 0; i < 8; ++i) {
            out += moveText(player.choose(start, kNeverStop).best) + " ";
        }
        return out;
    };
    EXPECT_EQ(moves(3), moves(3));
    EXPECT_NE(moves(3), moves(4));
    // Levels outside the range are clamped to its ends: 0 becomes 1 and 99 becomes 8.
    EXPECT_EQ(levelSettings(0).level, 1);
    EXPECT_EQ(levelSettings(99).level, 8);
}

}  // namespace
