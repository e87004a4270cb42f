// The start of a match, the hand-over of turns and the once-a-second loop, on one device
// against an opponent played by the test through the store.

#include <gtest/gtest.h>

#include "match_device.h"
#include "session/settings_keys.h"

using namespace kl;

namespace {

using Method = InProcessRecordStore::Method;
constexpr int kPawnE = 12, kPawnF = 13, kPawnG = 14, kQueen = 3;

struct Turns : MatchDevice {
    // Side 1 ("alice") with its start block over and the opponent waiting.
    void openAsSide1() {
        open("alice", "bob");
        enemyWrites(enemyRecord(false));
        platform.advance(2.5);
    }
    void move(int id, int row, int column) {
        platform.click(*w().side(game->match().mySide()).pieces[id]);
        ASSERT_TRUE(marker(row, column)->activeSelf()) << row << column;
        platform.click(*marker(row, column));
    }
};

TEST_F(Turns, Side1StartsWithItsTurnAndTheFirstRecord) {
    store.setRaw(kGames, "alice", "{\"left\":\"from an earlier match\"}");
    open("alice", "bob");
    EXPECT_EQ(game->match().mySide(), Side::One);
    EXPECT_EQ(text("MyTurnText"), "Your Turn");
    EXPECT_EQ(text("MyTurnTextShadow"), "Your Turn");
    EXPECT_EQ(widget("MyTurnText")->label->color, (Color{255, 235, 4, 255}));
    EXPECT_EQ(text("TimerText"), "90");
    const auto own = ownRecord();
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->isMyTurn);
    EXPECT_EQ(own->CurrentPieceId, -1);
    EXPECT_EQ(own->FinalMoveRow, -1);
    EXPECT_EQ(own->FinalMoveColumn, -1);
    EXPECT_EQ(own->RoundTimer, 90);
    // The old record is deleted before the first write (the opponent's is watched).
    std::vector<InProcessRecordStore::Request> own_requests;
    for (const auto& r : store.requests()) {
        if (r.address == kGames + "alice.json") {
            own_requests.push_back(r);
        }
    }
    ASSERT_GE(own_requests.size(), 2u);
    EXPECT_EQ(own_requests[0].method, Method::Delete);
    EXPECT_EQ(own_requests[1].method, Method::Put);
    EXPECT_EQ(ads.calls, std::vector<std::string>{"ShowBannerAd"});
    EXPECT_EQ(menu.calls, std::vector<std::string>{"off"});
    EXPECT_EQ(platform.settings->getInt(settings_keys::MatchesPlayed), 1);
    EXPECT_EQ(w().gridParent->childCount(), 16u);
}

TEST_F(Turns, Side2StartsWaitingAfterItsFirstHandOver) {
    open("bob", "alice");
    EXPECT_EQ(game->match().mySide(), Side::Two);
    EXPECT_EQ(text("MyTurnText"), "Enemy Turn");
    EXPECT_EQ(widget("MyTurnText")->label->color, Color::white());
    EXPECT_FALSE(shown(w().finishRoundButton));
    EXPECT_EQ(shownMarkerCount(), 0);
    EXPECT_EQ(platform.audio.played, std::vector<std::string>{"click"});
    const auto own = ownRecord();
    ASSERT_TRUE(own);
    EXPECT_FALSE(own->isMyTurn);
    EXPECT_EQ(own->RoundTimer, 90);
    EXPECT_EQ(puts(kGames + "alice.json"), 0);  // nothing of the opponent read yet
}

TEST_F(Turns, OneStoreForAccountsAndMatchesDeletesNothing) {
    session.currentGameLink = kAccounts;
    session.username = me = "alice";
    session.enemyUsername = enemy = "bob";
    follow(openMatchScreen(context, menu).value());
    platform.settle();
    for (const auto& r : store.requests()) {
        EXPECT_NE(r.method, Method::Delete) << r.address;
    }
}

TEST_F(Turns, DoneHandsTheTurnOverAndTheOpponentsHandOverGivesItBack) {
    openAsSide1();
    platform.advance(1.0);  // the enemy's record has been read
    move(kPawnE, 5, 5);
    platform.advance(1.6);
    ASSERT_TRUE(shown(w().finishRoundButton));
    platform.click(*w().finishRoundButton);

    const auto own = ownRecord();
    EXPECT_FALSE(own->isMyTurn);
    EXPECT_EQ(own->RoundTimer, 90);
    EXPECT_EQ(own->CurrentPieceId, kPawnE);
    EXPECT_EQ(own->FinalMoveRow, 5);
    EXPECT_EQ(own->FinalMoveColumn, 5);
    EXPECT_TRUE(enemyStored()->isMyTurn);  // the opponent's copy, handed the turn
    EXPECT_EQ(text("MyTurnText"), "Enemy Turn");
    EXPECT_EQ(widget("DoneReminderAnim")->animator->currentState(), "Idle");

    // Within the block the record read before the hand-over gives nothing back.
    platform.advance(1.0);
    EXPECT_EQ(game->match().sideToMove(), Side::Two);
    // The opponent's turn seen and then handed over: the own turn at once, block or not.
    enemyWrites(enemyRecord(true, 89));
    platform.settle();
    EXPECT_EQ(game->match().sideToMove(), Side::Two);
    enemyWrites(enemyRecord(false));
    platform.settle();
    EXPECT_EQ(game->match().sideToMove(), Side::One);
    EXPECT_TRUE(game->match().mayMove());
    EXPECT_TRUE(ownRecord()->isMyTurn);
    EXPECT_EQ(ownRecord()->FinalMoveRow, -1);
}

TEST_F(Turns, TheTimerEndsATurnWithoutAMove) {
    openAsSide1();
    platform.click(*w().side(Side::One).pieces[kPawnF]);  // selected, never moved
    platform.advance(88.0);
    EXPECT_EQ(text("TimerText"), "1");
    EXPECT_TRUE(ownRecord()->isMyTurn);
    EXPECT_EQ(ownRecord()->RoundTimer, 1);
    platform.advance(1.0);
    const auto own = ownRecord();
    EXPECT_FALSE(own->isMyTurn);
    EXPECT_EQ(own->CurrentPieceId, kPawnF);
    EXPECT_EQ(own->FinalMoveRow, -1);
    EXPECT_EQ(own->FinalMoveColumn, -1);
    EXPECT_EQ(own->RoundTimer, 90);
    EXPECT_EQ(text("MyTurnText"), "Enemy Turn");
}

TEST_F(Turns, TheOpponentsMoveIsAppliedOnceAndItsTimerShown) {
    open("bob", "alice");  // side 2 waits for side 1
    GameUser r = enemyRecord(true, 80);
    r.CurrentPieceId = kPawnE;
    enemyWrites(r);
    platform.advance(1.0);
    EXPECT_EQ(applied(), 0);  // selected, not moved
    EXPECT_EQ(game->match().board(), standardBoard());
    EXPECT_EQ(text("TimerText"), "80");

    r.FinalMoveRow = 5;
    r.FinalMoveColumn = 5;
    r.RoundTimer = 79;
    enemyWrites(r);
    platform.advance(3.0);
    EXPECT_EQ(applied(), 1);
    EXPECT_TRUE(game->match().board().pieces1Positions[5][5]);
    EXPECT_FALSE(game->match().board().pieces1Positions[7][5]);
}

// The opponent (side 2) plays through its record: its move while it has the turn, then
// the end of its turn.
struct FoolsMate : Turns {
    void opponentPlays(int id, int row, int column) {
        GameUser r = enemyRecord(true, 85);
        r.CurrentPieceId = id;
        r.FinalMoveRow = row;
        r.FinalMoveColumn = column;
        enemyWrites(r);
        platform.advance(2.0);
        r.isMyTurn = false;
        r.RoundTimer = 90;
        enemyWrites(r);
        platform.advance(2.0);
    }
    void ownMoveAndDone(int id, int row, int column) {
        move(id, row, column);
        platform.advance(1.6);
        platform.click(*w().finishRoundButton);
        platform.advance(3.1);  // the hand-over block
    }
};

TEST_F(FoolsMate, TheMatedSideLosesAtTheStartOfItsTurn) {
    openAsSide1();
    ownMoveAndDone(kPawnF, 6, 6);  // f2-f3
    opponentPlays(kPawnE, 4, 5);   // e7-e5
    EXPECT_EQ(game->match().sideToMove(), Side::One);
    EXPECT_EQ(text("MyTurnText"), "Your Turn");
    EXPECT_EQ(text("CheckText"), "");
    EXPECT_EQ(shownMarkerCount(), 0);
    EXPECT_EQ(session.currentPieceId, -1);
    EXPECT_EQ(ownRecord()->FinalMoveRow, -1);
    EXPECT_TRUE(ownRecord()->isMyTurn);

    ownMoveAndDone(kPawnG, 5, 7);  // g2-g4
    opponentPlays(kQueen, 5, 8);   // Qd8-h4 mate
    EXPECT_TRUE(game->match().inCheck());
    EXPECT_EQ(text("CheckText"), "");  // a decided match clears its lines
    EXPECT_TRUE(ownRecord()->iLostNow);
    ASSERT_TRUE(game->match().result());
    EXPECT_FALSE(game->match().result()->won);
    platform.advance(2.0);
    EXPECT_EQ(text("WinOrLoseText"), "You Lost\nCheckmate");
    EXPECT_EQ(text("WinOrLoseTextShadow"), "You Lost\nCheckmate");
    EXPECT_TRUE(shown(w().rematchButton));
    EXPECT_EQ(session.coins, 100);
    EXPECT_EQ(account()->Coins, 100);
    EXPECT_EQ(made(), 2);
    EXPECT_EQ(applied(), 2);
}

// A loss the opponent's record claims counts only when the rules bear it out (its turn, no
// legal move): one PUT into a record is no checkmate.
TEST_F(Turns, AClaimedLossTheRulesDoNotBearOutDecidesNothing) {
    open("bob", "alice");
    GameUser lost = enemyRecord(true);
    lost.iLostNow = true;
    enemyWrites(lost);
    platform.advance(8.0);
    EXPECT_FALSE(game->match().result());
    EXPECT_EQ(session.coins, 200);
}

TEST_F(Turns, ALateAnswerDoesNotRestartARunningTurn) {
    // Answers take 1.5 s: the read sent during side 1's 2-second start block comes back
    // after the block, carrying side 2's "not my turn" record.
    store.setDelay(1.5);
    open("alice", "bob");
    enemyWrites(enemyRecord(false));
    platform.advance(2.1);
    move(kPawnE, 5, 5);
    platform.advance(1.0);
    EXPECT_EQ(session.finalMoveRow, 5);
    EXPECT_FALSE(game->match().mayMove());  // no second move in the same turn
    platform.advance(2.0);
    EXPECT_EQ(ownRecord()->FinalMoveRow, 5);
    EXPECT_EQ(made(), 1);
}

TEST_F(Turns, AnAbsentOpponentIsCountedDownAndLoses) {
    open("bob", "alice");
    enemyWrites(enemyRecord(true, 70));  // and then nothing more: its clock stands still
    platform.advance(7.0);
    EXPECT_EQ(text("CheckText"), "Enemy went offline 19");
    platform.advance(1.0);
    EXPECT_EQ(text("CheckText"), "Enemy went offline 18");
    platform.advance(17.0);
    EXPECT_EQ(text("CheckText"), "Enemy went offline 1");
    EXPECT_FALSE(game->match().result());
    platform.advance(1.0);
    EXPECT_EQ(text("CheckText"), "");  // the result clears the line
    ASSERT_TRUE(game->match().result());
    EXPECT_TRUE(game->match().result()->won);
    EXPECT_EQ(game->match().result()->reason, "Enemy left!");
    platform.advance(2.1);
    EXPECT_EQ(text("WinOrLoseText"), "You Won\nEnemy left!");
    EXPECT_FALSE(shown(w().rematchButton));
    EXPECT_EQ(session.coins, 300);
    EXPECT_EQ(account()->Coins, 300);
}

// Failed reads are no absence: while the store cannot be reached the match says so, the
// patience stands still, and the match goes on when the store is back.
TEST_F(Turns, AStoreThatCannotBeReachedIsNoAbsence) {
    open("bob", "alice");
    enemyWrites(enemyRecord(true, 70));
    platform.advance(6.0);
    store.setFailAll(true);
    platform.advance(40.0);
    EXPECT_FALSE(game->match().result());
    EXPECT_EQ(text("CheckText"), MatchController::kCannotReachStore);
    const auto colourOf = [&](const char* key) {
        ScreenObject* line = game->canvas().findDescendant("CheckText");
        return std::pair{line->label->color, Color::fromHtml(line->data.at(key))};
    };
    const auto [neutralNow, neutral] = colourOf("neutralColor");
    EXPECT_EQ(neutralNow, neutral) << "the store's state is no warning";
    store.setFailAll(false);
    enemyWrites(enemyRecord(true, 69));
    platform.advance(2.0);
    EXPECT_EQ(text("CheckText"), "");
    game->opponentSilent(5);  // a warning is in the alert colour again
    const auto [alertNow, alert] = colourOf("alertColor");
    EXPECT_EQ(alertNow, alert);
    EXPECT_NE(alert, neutral);
    EXPECT_EQ(text("TimerText"), "69");
    EXPECT_FALSE(game->match().result());
}

// A record deleted by someone else for a few seconds, or again and again, and back: no
// decision while the opponent's record keeps changing.
TEST_F(Turns, ARecordMissingForAWhileAndBackDecidesNothing) {
    open("bob", "alice");
    enemyWrites(enemyRecord(true, 80));
    platform.advance(6.0);
    store.remove(kGames, "alice");
    platform.advance(3.0);
    for (int i = 0; i < 79; ++i) {
        if (i % 10 == 0) {
            enemyWrites(enemyRecord(true, 70 - i / 10));  // its device still writes
        }
        store.remove(kGames, "alice");
        platform.advance(0.1);
    }
    enemyWrites(enemyRecord(true, 60));
    platform.advance(3.0);
    EXPECT_FALSE(game->match().result());
}

// The opponent took this device as gone (it could not reach the store meanwhile): its mark
// decides, and this device takes the loss instead of a win of its own.
TEST_F(Turns, TheOpponentsWinByAbsenceIsThisDevicesLoss) {
    open("bob", "alice");
    enemyWrites(enemyRecord(true, 70));
    platform.advance(6.0);
    GameUser won = enemyRecord(true, 70);
    won.wonByAbsence = true;
    enemyWrites(won);
    platform.advance(2.1);
    ASSERT_TRUE(game->match().result());
    EXPECT_FALSE(game->match().result()->won);
    EXPECT_EQ(game->match().result()->reason, "Offline for\ntoo long");
    EXPECT_EQ(session.coins, 100);
}

// Gone for the whole patience: the win is marked in the own record, which stays when the
// player leaves to the menu, and the absent one's record says it lost.
TEST_F(Turns, AWinByAbsenceIsMarkedAndKept) {
    open("bob", "alice");
    enemyWrites(enemyRecord(true, 70));
    platform.advance(27.0);
    ASSERT_TRUE(game->match().result());
    EXPECT_EQ(game->match().result()->reason, "Enemy left!");
    ASSERT_TRUE(ownRecord());
    EXPECT_TRUE(ownRecord()->wonByAbsence);
    EXPECT_TRUE(enemyStored()->iLostNow);
    platform.advance(2.1);
    platform.click(*widget("LeaveButton"));
    platform.settle();
    ASSERT_TRUE(ownRecord()) << "the menu's reset deleted it; it is written again";
    EXPECT_TRUE(ownRecord()->wonByAbsence);
}

// The opponent left and was paired again at once, its leave missed: its record now names
// another opponent. That match's moves are not applied here; the opponent has left this
// one, and its new match's record is left alone. A record naming someone else before any
// naming this player (one from the match before) ends nothing.
TEST_F(Turns, AnOpponentWhoseRecordNamesAnotherMatchHasLeftThisOne) {
    open("bob", "alice");
    GameUser before = enemyRecord(false, 90);
    before.enemyUsername = "carol";
    enemyWrites(before);
    platform.advance(3.0);
    EXPECT_FALSE(game->match().result()) << "a record of the match before";
    enemyWrites(enemyRecord(true, 70));
    platform.advance(3.0);
    GameUser elsewhere = enemyRecord(true, 90);
    elsewhere.enemyUsername = "dave";
    elsewhere.CurrentPieceId = 12;
    elsewhere.FinalMoveRow = 4;
    elsewhere.FinalMoveColumn = 5;
    enemyWrites(elsewhere);
    platform.advance(1.0);
    ASSERT_TRUE(game->match().result());
    EXPECT_TRUE(game->match().result()->won);
    EXPECT_EQ(game->match().result()->reason, "Enemy left!");
    EXPECT_EQ(enemyStored()->enemyUsername, "dave") << "its new match's record, untouched";
    EXPECT_FALSE(enemyStored()->iLostNow);
}

TEST_F(Turns, ClosingTheScreenEndsReadsTimersAndSequences) {
    store.setDelay(0.5);
    open("alice", "bob");
    enemyWrites(enemyRecord(false));
    platform.advance(2.2);
    game->phraseClicked("Hello");
    game->opponentPhrase("Hi");  // the bubble's 3-second sequence
    move(kPawnE, 5, 5);          // "ShowFinishRound" 1.5 s later; reads on their way
    const std::size_t before = store.requests().size();
    platform.scene.destroy(game->canvas());
    game = nullptr;
    platform.advance(10.0);
    EXPECT_EQ(store.requests().size(), before);  // no loop step ran again
    EXPECT_TRUE(platform.scene.roots().empty() ||
                platform.scene.find("GameCanvas(Clone)") == nullptr);
}

}  // namespace
