// Results, coins, leaving, quitting, staying away, the rematch and the quick chat.

#include <gtest/gtest.h>

#include "match_device.h"
#include "session/settings_keys.h"

using namespace kl;

namespace {

struct End : MatchDevice {
    // A running match with winning enabled: the opponent has the turn and keeps writing.
    void openRunning(int coins = 200, bool friendlyMatch = false) {
        platform.settings->setInt(settings_keys::Friendly, friendlyMatch ? 1 : 0);
        open("bob", "alice", coins);
        enemyWrites(enemyRecord(true, 80));
        platform.advance(5.5);
    }
};

TEST_F(End, LeavingTakes100OnceShowsNoResultAndReturnsToTheMenu) {
    openRunning();
    platform.click(*game->canvas().findDescendant("LeaveButton"));
    EXPECT_TRUE(widget("LeaveConfirmationAnim")->animator->getBool("Pop"));
    platform.click(*game->canvas().findDescendant("YesButton"));
    EXPECT_EQ(session.coins, 100);
    EXPECT_FALSE(store.raw(kGames, "bob"));  // own match record deleted
    EXPECT_EQ(menu.calls, (std::vector<std::string>{"off", "show", "on", "Reset"}));
    EXPECT_EQ(platform.scene.find("GameCanvas(Clone)"), nullptr);
    platform.advance(5.0);
    EXPECT_EQ(session.coins, 100);
}

TEST_F(End, StayingCancelsTheConfirmation) {
    openRunning();
    game->leaveClicked();
    game->leaveCancelled();
    EXPECT_FALSE(widget("LeaveConfirmationAnim")->animator->getBool("Pop"));
    EXPECT_EQ(widget("LeaveConfirmationAnim")->localScale.x, 0.0f);
    game->leaveClicked();
    EXPECT_TRUE(platform.scene.broadcastBack());   // Escape closes it too
    EXPECT_FALSE(platform.scene.broadcastBack());  // and then nothing is open
    EXPECT_FALSE(widget("LeaveConfirmationAnim")->animator->getBool("Pop"));
}

TEST_F(End, QuittingLosesAndWritesTheAccountOffline2SecondsLater) {
    openRunning();
    session.isInGame = true;
    platform.scene.broadcastQuit();
    platform.settle();
    EXPECT_FALSE(store.raw(kGames, "bob"));
    EXPECT_TRUE(game->match().result());
    const std::size_t before = store.requests().size();
    platform.advance(2.1);
    // The loop has stopped: the opponent's record is read no more.
    for (std::size_t i = before; i < store.requests().size(); ++i) {
        EXPECT_NE(store.requests()[i].address, kGames + "alice.json");
    }
    const auto user = account();
    ASSERT_TRUE(user);
    EXPECT_FALSE(user->isInGame);
    EXPECT_FALSE(user->isLookingForGame);
    EXPECT_EQ(user->Coins, 100);
    EXPECT_EQ(text("WinOrLoseText"), "You Lost\n");
}

// Focus lost then regained during a public match: the advance penalty and its return.
struct FocusCase {
    int coins;
    bool friendlyMatch;
    int whileAway;
    int afterReturn;
};
void PrintTo(const FocusCase& c, std::ostream* os) {
    *os << c.coins << (c.friendlyMatch ? " coins, friendly" : " coins, public");
}
class Focus : public End, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(Focus, AdvancePenaltyAndItsReturn) {
    const FocusCase c = GetParam();
    openRunning(c.coins, c.friendlyMatch);
    platform.scene.broadcastFocus(false);
    platform.settle();
    EXPECT_EQ(session.coins, c.whileAway);
    EXPECT_FALSE(account()->isOnline);
    platform.scene.broadcastFocus(true);
    EXPECT_EQ(session.coins, c.afterReturn);
    // Nothing of the match is blank on the return: the clock and the turn line stand.
    EXPECT_EQ(text("TimerText"), "80");
    EXPECT_EQ(text("MyTurnText"), "Enemy Turn");
    platform.settle();
    EXPECT_TRUE(account()->isOnline);
    EXPECT_FALSE(game->match().result());
}

INSTANTIATE_TEST_SUITE_P(Coins, Focus,
                         ::testing::Values(FocusCase{200, false, 100, 200},
                                           FocusCase{101, false, 1, 101},
                                           FocusCase{100, false, 0, 100},
                                           FocusCase{50, false, -50, 50}, FocusCase{0, false, 0, 0},
                                           FocusCase{200, true, 200, 200}),
                         [](const auto& info) {
                             return std::to_string(info.param.coins) +
                                    (info.param.friendlyMatch ? "Friendly" : "Public");
                         });

TEST_F(End, ComingBackAfterTheOpponentGaveUpLosesOfflineForTooLong) {
    openRunning(200);
    platform.scene.broadcastFocus(false);
    GameUser own = *ownRecord();
    own.iLostNow = true;  // what the opponent writes after 25 silent steps
    store.setRaw(kGames, "bob", toJson(own));
    platform.scene.broadcastFocus(true);
    platform.settle();
    ASSERT_TRUE(game->match().result());
    EXPECT_EQ(game->match().result()->reason, "Offline for\ntoo long");
    // The box is up with the answer, not two seconds later.
    EXPECT_TRUE(shown(w().winOrLosePanel));
    EXPECT_EQ(text("WinOrLoseText"), "You Lost\nOffline for\ntoo long");
    EXPECT_EQ(text("ResultCoinsText"), "\u2212100 coins");
    platform.advance(2.1);
    EXPECT_EQ(session.coins, 100);  // paid once
    EXPECT_FALSE(shown(w().rematchButton));
}

// A win is noted on the device the moment it is decided, so a device ended before its coins
// are booked is given the win at its next start; a loss leaves the note as it was.
TEST_F(End, AWinIsNotedOnTheDeviceAtOnce) {
    for (const bool won : {true, false}) {
        SCOPED_TRACE(won ? "won" : "lost");
        if (game != nullptr) {
            game->leaveClicked();
            platform.settle();
        }
        openRunning(200);
        platform.settings->setString(settings_keys::OpenMatchUser, "bob");
        platform.settings->remove(settings_keys::OpenMatchWon);
        won ? game->opponentLost() : game->iLost("Checkmate");
        EXPECT_EQ(platform.settings->getInt(settings_keys::OpenMatchWon), won ? 1 : 0);
    }
}

// Quitting while away (a minimised window closed): the advance is the quit's 100, not a
// second one.
TEST_F(End, QuittingWhileAwayPaysOnce) {
    openRunning(200);
    session.isInGame = true;
    platform.scene.broadcastFocus(false);
    platform.settle();
    EXPECT_EQ(session.coins, 100);
    platform.scene.broadcastQuit();
    platform.advance(2.1);
    EXPECT_EQ(session.coins, 100);
    EXPECT_EQ(account()->Coins, 100);
}

// A result decided while away settles the advance: a win gives it back, a loss pays once.
TEST_F(End, AResultWhileAwaySettlesTheAdvance) {
    for (const bool won : {true, false}) {
        SCOPED_TRACE(won ? "won" : "lost");
        if (game != nullptr) {
            game->leaveClicked();
            platform.settle();
        }
        openRunning(100);
        platform.scene.broadcastFocus(false);
        platform.settle();
        EXPECT_EQ(session.coins, 0);
        won ? game->opponentLost() : game->iLost("Checkmate");
        EXPECT_EQ(text("ResultCoinsText"), won ? "+100 coins" : "\u2212100 coins");
        platform.advance(2.1);
        EXPECT_EQ(session.coins, won ? 200 : 0);
        EXPECT_EQ(account()->Coins, won ? 200 : 0);
        platform.scene.broadcastFocus(true);
        platform.settle();
        EXPECT_EQ(session.coins, won ? 200 : 0);
    }
}

TEST_F(End, AFriendlyMatchChangesNoCoins) {
    openRunning(200, true);
    game->iWon("Checkmate");
    platform.advance(2.1);
    EXPECT_EQ(session.coins, 200);
    EXPECT_EQ(text("WinOrLoseText"), "You Won\nCheckmate");
}

TEST_F(End, TheLossNeverLeavesCoinsBelowZeroAndASecondResultDoesNothing) {
    openRunning(40);
    game->iLost("Checkmate");
    game->iWon("Enemy left!");
    platform.advance(2.1);
    EXPECT_EQ(session.coins, 0);
    EXPECT_EQ(text("WinOrLoseText"), "You Lost\nCheckmate");
}

TEST_F(End, RematchWaitsWithDotsAndRestartsWhenBothAgree) {
    openRunning();
    game->iWon("Checkmate");
    platform.advance(2.1);
    ASSERT_TRUE(shown(w().rematchButton));
    platform.click(*w().rematchButton);
    EXPECT_TRUE(ownRecord()->playAgain);
    EXPECT_FALSE(shown(w().rematchButton));
    EXPECT_EQ(text("WinOrLoseText"), "Waiting for\nenemy.");
    platform.advance(1.0);
    EXPECT_EQ(text("WinOrLoseText"), "Waiting for\nenemy..");
    platform.advance(1.0);
    EXPECT_EQ(text("WinOrLoseText"), "Waiting for\nenemy...");
    platform.advance(1.0);
    EXPECT_EQ(text("WinOrLoseText"), "Waiting for\nenemy.");

    GameUser again = enemyRecord(false);
    again.playAgain = true;
    enemyWrites(again);
    MatchController* next = nullptr;
    game->listeners.restarted = [&next](MatchController& g) { next = &g; };
    platform.advance(3.5);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(platform.settings->getInt(settings_keys::MatchesPlayed), 2);
    EXPECT_EQ(next->match().mySide(), Side::Two);  // the same sides
    EXPECT_FALSE(session.playAgain);
    EXPECT_FALSE(ownRecord()->playAgain);  // the new match's first record, in the same store
    platform.advance(1.0);
    int screens = 0;
    for (const auto& root : platform.scene.roots()) {
        screens += root->getBehaviour<MatchController>() != nullptr ? 1 : 0;
    }
    EXPECT_EQ(screens, 1);
}

// A device ended during a rematch pays it at its next start: the rematch is noted again with
// the coins it opens with, and the first match's win note is gone.
TEST_F(End, ARematchIsNotedAgainWithTheCoinsItOpensWith) {
    session.gameCode = "";  // found by coins, not by a code
    openRunning(200);
    platform.settings->setString(settings_keys::OpenMatchUser, "bob");
    platform.settings->setInt(settings_keys::OpenMatchCoins, 200);
    game->opponentLost();
    platform.advance(2.1);
    ASSERT_EQ(session.coins, 300);
    platform.click(*w().rematchButton);
    GameUser again = enemyRecord(false);
    again.playAgain = true;
    enemyWrites(again);
    MatchController* next = nullptr;
    game->listeners.restarted = [&next](MatchController& g) { next = &g; };
    platform.advance(3.5);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(platform.settings->getString(settings_keys::OpenMatchUser), "bob");
    EXPECT_EQ(platform.settings->getInt(settings_keys::OpenMatchCoins), 300);
    EXPECT_FALSE(platform.settings->has(settings_keys::OpenMatchWon));
}

TEST_F(End, RematchWithAnOpponentWhoLeftSaysSo) {
    openRunning();
    game->iWon("Checkmate");
    platform.advance(2.1);
    store.remove(kGames, "alice");
    platform.click(*w().rematchButton);
    platform.settle();
    EXPECT_EQ(text("WinOrLoseText"), "Enemy left!");
    EXPECT_TRUE(game->rematch() == MatchController::Rematch::Refused);
}

TEST_F(End, ChatPanelOpensClosesAndSendsAPhraseAtOnce) {
    openRunning();
    ScreenObject* label = w().chatButton->child(1);
    const Vec3 rest = label->localPosition;
    platform.click(*w().chatButton);
    EXPECT_TRUE(shown(widget("ChatPanel")));
    EXPECT_EQ(label->label->text, "Close");
    EXPECT_EQ(label->label->fontSize, 25);
    EXPECT_FALSE(w().chatButton->child(0)->activeSelf());
    platform.click(*w().gridParent->child(6));  // "Play again?", during the opponent's turn
    EXPECT_EQ(ownRecord()->currentMessage, "Play again?");
    EXPECT_FALSE(shown(widget("ChatPanel")));
    EXPECT_EQ(label->label->text, "...");
    EXPECT_EQ(label->label->color, (Color{0, 0, 0, 255}));
    EXPECT_EQ(label->localPosition.y, rest.y);
    EXPECT_TRUE(w().chatButton->child(0)->activeSelf());
    platform.click(*w().chatButton);
    EXPECT_TRUE(platform.scene.broadcastBack());  // Escape closes the phrase panel
    EXPECT_FALSE(shown(widget("ChatPanel")));
}

TEST_F(End, TheOpponentsPhraseShowsOnceAndSafely) {
    openRunning();
    GameUser r = enemyRecord(true, 80);
    r.currentMessage = "Nice move";
    enemyWrites(r);
    platform.advance(1.0);
    EXPECT_EQ(text("EnemyMessageText"), "Nice move");
    EXPECT_EQ(widget("EnemyMessageAnim")->animator->currentState(), "Play");
    platform.advance(5.0);
    EXPECT_EQ(phrasesShown, 1);  // the same phrase again is nothing new
    EXPECT_EQ(widget("EnemyMessageAnim")->animator->currentState(), "Idle");
    // Back at rest in the opponent's strip (side 1's, at the bottom on side 2's device),
    // beside the board rather than over its back ranks.
    EXPECT_FLOAT_EQ(widget("EnemyMessageAnim")->position().y,
                    widget("EnemyNameText")->position().y);
    EXPECT_GT(widget("EnemyMessageAnim")->position().y, marker(8, 1)->position().y);

    r.currentMessage = "a\x01\nb\x7f" + std::string(100 * 1024, 'x');
    enemyWrites(r);
    platform.advance(1.0);
    EXPECT_EQ(phrasesShown, 2);
    EXPECT_EQ(text("EnemyMessageText"), "ab" + std::string(38, 'x'));
}

}  // namespace
