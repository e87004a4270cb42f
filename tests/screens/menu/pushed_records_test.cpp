// Records that reach matchmaking without its polls, as a watch of the store would bring
// them: the own record with a claim of this device, the claimed player's record with the
// answer. Each goes through the same arrival as a poll's answer and moves the same states.

#include <variant>

#include "menu_fixture.h"
#include "screens/menu/matchmaking.h"

using namespace kl;

namespace {

class PushedRecords : public MenuFixture {
  protected:
    // The arrivals alone: no watch brings them here.
    PushedRecords() { store.setStreams(false); }

    struct Screen final : MatchmakingScreen {
        void matchmakingChanged() override {}
        void openMatch() override { ++opened; }
        int opened = 0;
    };

    void lookAs(const std::string& name, int coins) {
        session.username = name;
        session.coins = coins;
        session.password = "$argon2id$v=19$test";
        session.isOnline = true;
        session.gameCode = "";
        matchmaking.chooseGameStore();
        matchmaking.start();
        platform.settle();
    }
    // The record with its tag, as a push would carry it.
    TaggedUser pushed(const std::string& name) {
        TaggedUser out;
        store.readUserTagged(kUsers, name, [&out](TaggedUser answer) { out = std::move(answer); });
        platform.settle();
        return out;
    }
    template <typename State>
    bool in() const {
        return std::holds_alternative<State>(matchmaking.state());
    }

    Screen screen;
    Timers timers{platform.scheduler, platform.stepper};
    Matchmaking matchmaking{context, timers, screen};
};

TEST_F(PushedRecords, AClaimInTheOwnRecordIsTakenUpWithoutAnyPoll) {
    lookAs("bob", 300);
    ASSERT_FALSE(matchmaking.ticking()) << "no polls in this test";
    User proposal = *stored("bob");
    proposal.isInGame = true;
    proposal.enemyUsername = "alice";
    proposal.CurrentGameLink = settings.gameDatabases[2];
    put(proposal);

    matchmaking.ownRecordArrived(pushed("bob"));
    EXPECT_TRUE(in<matchmaking_state::Claimed>());
    EXPECT_EQ(matchmaking.searchLine(), "Found enemy!(alice)\nConnecting...");
    EXPECT_FALSE(matchmaking.stopLookingResponds());
    platform.settle();  // the answer, on the proposal's tag
    EXPECT_TRUE(in<matchmaking_state::Paired>());
    EXPECT_EQ(screen.opened, 1);
    EXPECT_EQ(session.enemyUsername, "alice");
    EXPECT_EQ(session.currentGameLink, settings.gameDatabases[2]);
    const User bob = *stored("bob");
    EXPECT_TRUE(bob.isInGame);
    EXPECT_FALSE(bob.isLookingForGame);

    // A later push of the same record changes nothing.
    matchmaking.ownRecordArrived(pushed("bob"));
    EXPECT_TRUE(in<matchmaking_state::Paired>());
    EXPECT_EQ(screen.opened, 1);
}

TEST_F(PushedRecords, TheClaimedPlayersAnswerPairsAtOnceAndOneForAClaimThatIsOverIsDropped) {
    put(account("bob", 300));
    lookAs("alice", 200);
    matchmaking.startTicks();
    const auto awaiting = [&] {
        const auto* claim = std::get_if<matchmaking_state::Claiming>(&matchmaking.state());
        return claim != nullptr &&
               std::holds_alternative<matchmaking_state::Claiming::AwaitingAnswer>(claim->step);
    };
    for (int i = 0; i < 100 && !awaiting(); ++i) {
        platform.advance(0.1);
    }
    ASSERT_TRUE(awaiting());

    // Bob's record still holds the proposal: no answer yet, and no reason to give up.
    matchmaking.targetRecordArrived(pushed("bob"));
    EXPECT_TRUE(awaiting());

    takeUp("bob");
    matchmaking.targetRecordArrived(pushed("bob"));
    EXPECT_TRUE(in<matchmaking_state::Paired>()) << "without waiting for the next read";
    EXPECT_EQ(screen.opened, 1);
    EXPECT_EQ(session.enemyUsername, "bob");
    EXPECT_TRUE(session.isInGame);

    // Arrivals for a claim that is over are dropped.
    matchmaking.targetRecordArrived(TaggedUser{ReadResult::Missing, {}, ""});
    EXPECT_TRUE(in<matchmaking_state::Paired>());
}

}  // namespace
