// What the opponent's record may carry: a move is applied only when the rules allow it in
// the position on this board, and a refused one keeps the turn with the opponent.

#include <gtest/gtest.h>

#include <climits>

#include "match_device.h"

using namespace kl;

namespace {

constexpr int kPawnE = 12, kQueen = 3;

struct OutsideInput : MatchDevice {
    // This device plays side 2 ("bob") and waits while side 1 ("alice") has the turn.
    void openWaiting() {
        open("bob", "alice");
        enemyWrites(enemyRecord(true, 85));
        platform.advance(1.0);
    }
    void enemyMoves(int id, int row, int column, bool isMyTurn = true, int timer = 84) {
        GameUser r = enemyRecord(isMyTurn, timer);
        r.CurrentPieceId = id;
        r.FinalMoveRow = row;
        r.FinalMoveColumn = column;
        enemyWrites(r);
    }
    std::size_t refusals() const {
        std::size_t n = 0;
        for (const std::string& line : platform.log.lines) {
            n += line.starts_with("ignored the opponent's move") ? 1 : 0;
        }
        return n;
    }
};

// Where every piece stands (the check test leaves scratch lists behind; they do not count).
std::vector<std::string> squares(const BoardModel& board) {
    std::vector<std::string> out;
    for (const auto* pieces : {&board.BoardP1Pieces, &board.BoardP2Pieces}) {
        for (const Piece& p : *pieces) {
            out.push_back(p.record.Tag.str() + "@" + std::to_string(p.record.CurrentRow) +
                          std::to_string(p.record.CurrentColumn) + (p.imageEnabled ? "" : "x"));
        }
    }
    return out;
}

struct MoveCase {
    const char* name;
    int piece, row, column;
    bool applied;
};

class OpponentMove : public OutsideInput, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(OpponentMove, IsAppliedOnlyWhenLegalHere) {
    const MoveCase& c = GetParam();
    openWaiting();
    const BoardModel before = game->match().board();
    enemyMoves(c.piece, c.row, c.column);
    platform.advance(3.0);  // several reads of the same record
    EXPECT_EQ(applied(), c.applied ? 1 : 0);
    if (c.applied) {
        EXPECT_TRUE(game->match().board().pieces1Positions[c.row][c.column]);
        EXPECT_EQ(refusals(), 0u);
    } else {
        EXPECT_EQ(squares(game->match().board()), squares(before));
        EXPECT_EQ(refusals(), 1u) << "logged once, not at every read";
    }
}

INSTANTIATE_TEST_SUITE_P(Moves, OpponentMove,
                         ::testing::Values(MoveCase{"pawn_two_ahead", kPawnE, 5, 5, true},
                                           MoveCase{"pawn_three_ahead", kPawnE, 4, 5, false},
                                           MoveCase{"pawn_sideways", kPawnE, 7, 4, false},
                                           MoveCase{"queen_through_its_pawn", kQueen, 5, 4, false},
                                           MoveCase{"queen_onto_its_pawn", kQueen, 7, 4, false},
                                           MoveCase{"queen_onto_the_king", kQueen, 1, 5, false},
                                           MoveCase{"queen_onto_a_far_rook", kQueen, 1, 1, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A hand-over that carries a refused move does not start the own turn: the opponent's
// timer stands still and patience runs down, unless a legal move comes after all.
TEST_F(OutsideInput, AHandOverWithARefusedMoveKeepsTheTurnWithTheOpponent) {
    openWaiting();
    platform.advance(5.0);  // side 2's start block is over
    enemyMoves(kQueen, 1, 5, false, 90);
    platform.advance(4.0);
    EXPECT_TRUE(game->match().sideToMove() == Side::One) << "still side 1's turn";
    EXPECT_EQ(text("MyTurnText"), "Enemy Turn");
    EXPECT_FALSE(game->match().mayMove());

    enemyMoves(kPawnE, 5, 5, false, 90);
    platform.advance(2.0);
    EXPECT_EQ(applied(), 1);
    EXPECT_FALSE(game->match().sideToMove() == Side::One);
    EXPECT_EQ(text("MyTurnText"), "Your Turn");
    EXPECT_EQ(refusals(), 1u);
}

// The move's own write was lost and the hand-over is the first record to carry it: it is
// applied before the own turn is probed, so both boards agree.
TEST_F(OutsideInput, AMoveArrivingWithTheHandOverIsAppliedFirst) {
    openWaiting();
    platform.advance(5.0);
    enemyMoves(kPawnE, 5, 5, false, 90);
    platform.advance(2.0);
    EXPECT_EQ(applied(), 1);
    EXPECT_TRUE(game->match().board().pieces1Positions[5][5]);
    EXPECT_FALSE(game->match().sideToMove() == Side::One);
}

// After the own hand-over, the record that ended the opponent's last turn may still be
// what the store holds (the hand-over has not reached it yet, the opponent has not read
// it): it does not give the turn back, however long it stays.
TEST_F(OutsideInput, TheRecordThatEndedTheOpponentsLastTurnDoesNotGiveTheTurnBack) {
    open("alice", "bob");
    enemyWrites(enemyRecord(false));
    platform.advance(2.5);
    platform.click(*w().side(Side::One).pieces[kPawnE]);
    platform.click(*marker(5, 5));
    platform.advance(1.6);
    platform.click(*w().finishRoundButton);
    enemyWrites(enemyRecord(false));  // the copy handed over is lost
    platform.advance(6.0);
    EXPECT_FALSE(game->match().sideToMove() == Side::One);
    EXPECT_EQ(text("MyTurnText"), "Enemy Turn");

    enemyWrites(enemyRecord(true, 89));  // the opponent's turn begins
    platform.advance(1.0);
    enemyWrites(enemyRecord(false));
    platform.advance(1.0);
    EXPECT_TRUE(game->match().sideToMove() == Side::One);
}

TEST_F(OutsideInput, AMoveOutOfTurnIsRefused) {
    open("alice", "bob");  // side 1, in its own turn
    enemyWrites(enemyRecord(false));
    platform.advance(2.5);
    const auto before = squares(game->match().board());
    GameUser r = enemyRecord(false);
    r.CurrentPieceId = kPawnE;
    r.FinalMoveRow = 4;
    r.FinalMoveColumn = 5;  // e7-e5 would be legal in side 2's turn
    enemyWrites(r);
    platform.advance(2.0);
    EXPECT_EQ(squares(game->match().board()), before);
    EXPECT_EQ(refusals(), 1u);
    EXPECT_TRUE(game->match().sideToMove() == Side::One);
}

TEST_F(OutsideInput, AnOwnMoveIsWrittenAtOnce) {
    open("alice", "bob");
    enemyWrites(enemyRecord(false));
    platform.advance(2.5);
    platform.click(*w().side(Side::One).pieces[kPawnE]);
    platform.click(*marker(5, 5));
    platform.settle();  // no tick in between
    const auto own = ownRecord();
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->isMyTurn);
    EXPECT_EQ(own->CurrentPieceId, kPawnE);
    EXPECT_EQ(own->FinalMoveRow, 5);
    EXPECT_EQ(own->FinalMoveColumn, 5);
}

// Coins at the top of the range: a win keeps the top instead of wrapping to a debt.
TEST_F(OutsideInput, AWinAtTheMostCoinsKeepsTheMost) {
    open("bob", "alice", INT_MAX);
    enemyWrites(enemyRecord(true, 70));
    platform.advance(1.0);
    store.remove(kGames, "alice");
    platform.advance(30.0);
    ASSERT_TRUE(game->match().result());
    EXPECT_TRUE(game->match().result()->won);
    EXPECT_EQ(session.coins, INT_MAX);
    EXPECT_EQ(account()->Coins, INT_MAX);
}

}  // namespace
