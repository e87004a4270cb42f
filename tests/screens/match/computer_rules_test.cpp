// The computer opponent on positions of its own, through a stand-in for the match screen:
// it takes a mate in one, a stalemated computer has lost (and says so until the match is
// decided), and an answer that arrives after the screen has closed reaches nothing.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/headless_platform.h"
#include "rules/fen.h"
#include "screens/match/computer_opponent.h"
#include "screens/match/match.h"

using namespace kl;

namespace {

// The match screen as the opponent sees it: a match whose own side (White) has just handed
// the turn over, and a list of what the opponent said.
struct StandInScreen final : OpponentEvents {
    explicit StandInScreen(const std::string& fen) : game(Side::One, parseFen(fen).value().board) {
        game.start();
        game.handOver();
    }
    const Match& match() const override { return game; }
    bool opponentMoved(const Move& move) override {
        const bool applied = game.playOpponent(move).has_value();
        said.push_back(applied ? "moved" : "refused");
        return applied;
    }
    void opponentMoveOutdated() override {}
    void opponentHandedOver() override { said.push_back("done"); }
    void opponentTimeRanOut() override {}
    void opponentClock(int) override {}
    void opponentActive() override {}
    void opponentSilent(int) override {}
    void opponentPhrase(const std::string&) override {}
    void opponentLost() override { said.push_back("lost"); }
    bool opponentLeft() override { return false; }
    void ownLossDeclared() override {}
    void connectionChanged(bool) override {}
    void ownClockMayRun() override {}
    void rematchWaiting() override {}
    void rematchAgreed() override {}
    void rematchRefused() override {}

    Match game;
    std::vector<std::string> said;
};

struct ComputerRules : ::testing::Test {
    HeadlessPlatform platform{KL_ASSETS_DIR "/templates"};
    Timers timers{platform.scheduler, platform.stepper};

    std::unique_ptr<ComputerOpponent> computer(StandInScreen& screen, int level) {
        auto made =
            std::make_unique<ComputerOpponent>(timers, platform.worker, platform.log, level, 1);
        made->prepare(screen);
        return made;
    }
};

TEST_F(ComputerRules, ItTakesAMateInOneAndPressesDoneAfterIt) {
    StandInScreen screen("r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1");
    auto opponent = computer(screen, 5);
    opponent->ownTurnEnded();
    EXPECT_TRUE(opponent->thinking());
    platform.advance(ComputerOpponent::kMoveAfterAtLeast);
    ASSERT_EQ(screen.said, (std::vector<std::string>{"moved"}));
    EXPECT_TRUE(screen.game.moves().back().mate);
    platform.advance(ComputerOpponent::kDoneAfterMove);
    EXPECT_EQ(screen.said, (std::vector<std::string>{"moved", "done"}));
}

TEST_F(ComputerRules, AStalematedComputerHasLostAndSaysSoUntilTheMatchIsDecided) {
    StandInScreen screen("7k/5Q2/6K1/8/8/8/8/8 b - - 0 1");
    auto opponent = computer(screen, 8);
    opponent->ownTurnEnded();
    EXPECT_FALSE(opponent->thinking()) << "nothing to search";
    EXPECT_EQ(screen.said, (std::vector<std::string>{"lost"}));
    opponent->waitingStep();
    EXPECT_EQ(screen.said, (std::vector<std::string>{"lost", "lost"}));
    screen.game.enableResults();
    screen.game.decide(true, "Checkmate");
    opponent->waitingStep();
    EXPECT_EQ(screen.said.size(), 2u);
}

TEST_F(ComputerRules, AnAnswerAfterTheScreenClosedReachesNothing) {
    StandInScreen screen("r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1");
    auto opponent = computer(screen, 1);
    opponent->ownTurnEnded();
    ASSERT_GT(platform.queue.pending(), 0u);
    timers.close();
    opponent.reset();
    platform.advance(5.0);
    EXPECT_TRUE(screen.said.empty());
    EXPECT_EQ(screen.game.movesBy(Side::Two), 0);
}

// As in the window: the search runs on the worker's own thread, and its answer is applied
// only when the main thread drains the queue.
TEST(ComputerOnAThread, TheAnswerIsAppliedWhenTheQueueIsDrained) {
    HeadlessPlatform platform(KL_ASSETS_DIR "/templates", 0.02, nullptr, true);
    Timers timers(platform.scheduler, platform.stepper);
    StandInScreen screen("r5k1/8/8/8/8/8/5PPP/6K1 b - - 0 1");
    ComputerOpponent opponent(timers, platform.worker, platform.log, 5, 1);
    opponent.prepare(screen);
    opponent.ownTurnEnded();
    for (int wait = 0; wait < 2000 && platform.queue.pending() == 0; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(platform.queue.pending(), 0u) << "no answer from the worker";
    EXPECT_TRUE(opponent.thinking()) << "nothing applied before the drain";
    platform.settle();
    EXPECT_FALSE(opponent.thinking());
    platform.advance(ComputerOpponent::kMoveAfterAtLeast);
    EXPECT_EQ(screen.said, (std::vector<std::string>{"moved"}));
    timers.close();
}

}  // namespace
