// A match against the computer on the headless platform: played to its end with no store,
// its moves searched off the match's own path and delivered through the main queue, the
// rematch, and leaving or going away at no cost.

#include <gtest/gtest.h>

#include <atomic>

#include "match_device.h"
#include "rules/engine/levels.h"
#include "screens/match/computer_opponent.h"

using namespace kl;

namespace {

struct AgainstTheComputer : MatchDevice {
    void openComputer(int level, Side mySide, int coins = 200) {
        session.username = me = "alice";
        session.coins = coins;
        const auto opened = openComputerMatch(context, menu, level, mySide);
        ASSERT_TRUE(opened) << opened.error();
        follow(*opened);
        game->listeners.restarted = [this](MatchController& next) { game = &next; };
    }

    // The own move the engine chooses at `level`, made with clicks, then Done.
    // `clickDone` false: Done is pressed through the controller, so nothing runs in between.
    void playOwnMove(engine::LevelPlayer& player, bool clickDone = true) {
        const Side mine = game->match().mySide();
        const auto position = engine::Position::fromBoard(game->match().board(), mine);
        ASSERT_TRUE(position) << position.error();
        const std::atomic<bool> stop{false};
        const engine::PackedMove best = player.choose(*position, stop).best;
        ASSERT_FALSE(best.isNone());
        const auto& pieces = game->match().board().pieces(mine);
        for (std::size_t id = 0; id < pieces.size(); ++id) {
            if (pieces[id].imageEnabled &&
                pieces[id].record.CurrentRow == engine::rowOf(best.from()) &&
                pieces[id].record.CurrentColumn == engine::columnOf(best.from())) {
                platform.click(*w().side(mine).pieces[id]);
            }
        }
        ASSERT_TRUE(platform.click(*marker(engine::rowOf(best.to()), engine::columnOf(best.to()))));
        platform.advance(MatchController::kShowFinishRoundDelay + 0.1);
        if (clickDone) {
            ASSERT_TRUE(platform.click(*w().finishRoundButton));
        } else {
            game->doneClicked();
        }
    }

    // Plays the own side with the engine at `ownLevel` until the match is decided.
    void playToTheEnd(int ownLevel) {
        engine::LevelPlayer player(ownLevel, 11, 1);
        for (int step = 0; step < 6000 && !game->match().result(); ++step) {
            if (game->match().mayMove() && game->match().ownClockRunning()) {
                playOwnMove(player);
            }
            platform.advance(0.25);
        }
        platform.advance(MatchController::kResultSettledAfter + 0.1);
    }
};

TEST_F(AgainstTheComputer, AMatchPlayedToItsEndNeedsNoStoreAndARematchSwapsTheSides) {
    openComputer(1, Side::One);
    playToTheEnd(5);
    const Match::Decided* result = game->match().result();
    ASSERT_NE(result, nullptr) << "no result after the moves played";
    EXPECT_EQ(result->reason, "Checkmate");
    EXPECT_TRUE(result->won) << "level 5 beats level 1";
    EXPECT_EQ(session.coins, 200);
    EXPECT_NE(game->gameRecord().find("[Black \"Computer (level 1)\"]"), std::string::npos)
        << game->gameRecord();
    EXPECT_NE(game->gameRecord().find("[White \"alice\"]"), std::string::npos);
    EXPECT_TRUE(store.requests().empty()) << "no record read or written for the match";

    ASSERT_TRUE(shown(w().rematchButton));
    MatchController* first = game;
    platform.click(*w().rematchButton);
    platform.advance(2.5);
    ASSERT_NE(game, first);
    EXPECT_EQ(game->match().mySide(), Side::Two) << "the rematch swaps the sides";
    EXPECT_EQ(session.enemyUsername, "Computer (level 1)");
    platform.advance(3.0);
    EXPECT_EQ(applied(), 1) << "the computer opens the rematch as White";
    EXPECT_TRUE(game->match().isOwnTurn());
    EXPECT_TRUE(store.requests().empty());
}

TEST_F(AgainstTheComputer, TheMoveComesThroughTheQueueAfterAPauseAndAClosedScreenDropsIt) {
    openComputer(2, Side::Two);
    // The search has run (on the worker: at once in tests) but its answer waits in the queue.
    EXPECT_GT(platform.queue.pending(), 0u);
    EXPECT_EQ(applied(), 0);
    platform.settle();
    EXPECT_EQ(applied(), 0) << "the move shows a moment after the turn began";
    platform.advance(ComputerOpponent::kMoveAfterAtLeast);
    EXPECT_EQ(applied(), 1);
    EXPECT_FALSE(game->match().isOwnTurn()) << "Done is pressed a while after the move";
    platform.advance(ComputerOpponent::kDoneAfterMove);
    ASSERT_TRUE(game->match().isOwnTurn());

    engine::LevelPlayer player(1, 3, 1);
    playOwnMove(player, false);
    ASSERT_GT(platform.queue.pending(), 0u) << "the computer's answer is on its way";
    game->leaveConfirmed();
    platform.advance(5.0);
    game = nullptr;  // closed: the answer that arrives finds nothing to touch
    EXPECT_EQ(platform.scene.find("GameCanvas(Clone)"), nullptr);
    EXPECT_EQ(menu.calls, (std::vector<std::string>{"off", "show", "on", "Reset"}));
}

TEST_F(AgainstTheComputer, LeavingOrGoingAwayCostsNothing) {
    openComputer(3, Side::One, 500);
    platform.advance(MatchController::kResultsAfter + 1.0);
    platform.scene.broadcastFocus(false);
    platform.advance(40.0);
    platform.scene.broadcastFocus(true);
    platform.settle();
    EXPECT_EQ(session.coins, 500);
    EXPECT_EQ(game->match().result(), nullptr) << "the computer never leaves nor declares";

    platform.click(*w().leaveButton);
    game->leaveConfirmed();
    platform.settle();
    EXPECT_EQ(session.coins, 500);
    EXPECT_TRUE(store.requests().empty());
}

TEST_F(AgainstTheComputer, ItAnswersAFewPhrases) {
    openComputer(1, Side::One);
    game->phraseClicked("Hello");
    platform.advance(1.5);
    EXPECT_EQ(phrasesShown, 1);
    game->phraseClicked("Lol");
    platform.advance(1.5);
    EXPECT_EQ(phrasesShown, 1);
}

}  // namespace
