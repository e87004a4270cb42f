// The match as a typed state, without a screen: whose turn it is, one move per own turn,
// the opponent's moves only in its turn and only when legal, and the first result.

#include <gtest/gtest.h>

#include "screens/match/match.h"

using namespace kl;

namespace {

constexpr int kPawnD = 11, kPawnE = 12;

Move opponentsMove(const Match& match, int id, int row, int column) {
    return *moveOf(match.board(), match.opponentSide(), id, row, column);
}

TEST(Match, Side1BeginsWithItsTurnAndItsClockHeld) {
    Match one(Side::One, standardBoard());
    EXPECT_TRUE(std::holds_alternative<Match::NotStarted>(one.state()));
    one.start();
    ASSERT_TRUE(one.isOwnTurn());
    EXPECT_FALSE(one.ownClockRunning());
    EXPECT_TRUE(one.mayMove());
    one.startOwnClock();
    EXPECT_TRUE(one.ownClockRunning());
    EXPECT_EQ(one.countDown(), 89);
    EXPECT_EQ(one.clock(), 89);

    Match two(Side::Two, standardBoard());
    two.start();
    EXPECT_TRUE(std::holds_alternative<Match::OpponentsTurn>(two.state()));
    EXPECT_EQ(two.sideToMove(), Side::One);
    EXPECT_FALSE(two.select(kPawnE));  // no piece is picked up in the opponent's turn
}

TEST(Match, OneOwnMovePerTurnToALegalSquare) {
    Match match(Side::One, standardBoard());
    match.start();
    const auto targets = match.select(kPawnE);
    ASSERT_TRUE(targets);
    EXPECT_EQ(targets->texts(), (std::vector<std::string>{"65", "55"}));
    EXPECT_FALSE(match.playOwn(SquareCode::of(4, 5)));  // three squares: not a target
    const auto move = match.playOwn(SquareCode::of(5, 5));
    ASSERT_TRUE(move);
    EXPECT_EQ(move->from, SquareCode::of(7, 5));
    EXPECT_FALSE(match.mayMove());
    EXPECT_FALSE(match.select(kPawnD));
    EXPECT_FALSE(match.playOwn(SquareCode::of(6, 4)));
    EXPECT_EQ(match.movesBy(Side::One), 1);
    ASSERT_EQ(match.moves().size(), 1u);
    EXPECT_EQ(match.moves()[0].san, "e4");
}

TEST(Match, TheOpponentMovesOnlyInItsTurnAndOnlyLegally) {
    Match match(Side::One, standardBoard());
    match.start();
    const Move d5 = opponentsMove(match, kPawnD, 4, 4);
    EXPECT_FALSE(match.playOpponent(d5)) << "not its turn";
    match.handOver();
    EXPECT_EQ(match.clock(), Match::kTurnSeconds);
    EXPECT_FALSE(match.playOpponent(opponentsMove(match, kPawnD, 5, 4))) << "three squares";
    const Move ownPiece{Side::One, kPawnD, SquareCode::of(7, 4), SquareCode::of(5, 4)};
    EXPECT_FALSE(match.playOpponent(ownPiece)) << "not its piece";
    const auto applied = match.playOpponent(d5);
    ASSERT_TRUE(applied);
    EXPECT_EQ(match.moves().size(), 2u);  // a pass of side 1's turn, then d5
    EXPECT_EQ(match.moves()[0].san, "--");
    EXPECT_TRUE(match.beginOwnTurn());
    EXPECT_TRUE(match.isOwnTurn());
    EXPECT_TRUE(match.ownClockRunning());
    EXPECT_FALSE(match.inCheck());
}

TEST(Match, TheFirstResultOnceEnabledDecides) {
    Match match(Side::Two, standardBoard());
    match.start();
    EXPECT_FALSE(match.decide(true, "Checkmate"));
    EXPECT_FALSE(match.result());
    match.enableResults();
    EXPECT_TRUE(match.decide(false, "Offline for\ntoo long"));
    EXPECT_FALSE(match.decide(true, "Enemy left!"));
    ASSERT_TRUE(match.result());
    EXPECT_FALSE(match.result()->won);
    EXPECT_EQ(match.result()->reason, "Offline for\ntoo long");
    EXPECT_EQ(match.sideToMove(), Side::One);  // the side that had the turn
    EXPECT_EQ(match.clock(), std::nullopt);
    match.handOver();
    EXPECT_TRUE(match.result());  // a decided match stays decided
}

}  // namespace
