// Matchmaking with the store's watches, on the virtual clock: a claim of this device and the
// claimed player's answer are acted on the moment they are stored while the store streams,
// at the 1-second poll when it does not; a store that does not answer stops the search and
// says so; and a record left by an earlier match, read before the own write landed, pairs
// nobody.

#include <algorithm>
#include <variant>

#include "menu_fixture.h"
#include "records/record_address.h"
#include "screens/menu/matchmaking.h"

using namespace kl;

namespace {

// Drives a Matchmaking of its own, without the menu's buttons. A test chooses whether the store
// streams, calls lookAs, moves the virtual clock, and then reads the state, the session and the
// stored records. The other player has no device here: the test writes that player's claim or
// answer straight into the store.
class LobbyWatch : public MenuFixture {
  protected:
    // Stands in for the menu. It opens nothing and only counts the calls, so a test can tell that
    // no match was opened.
    struct Screen final : MatchmakingScreen {
        void matchmakingChanged() override {}
        void openMatch() override { ++opened; }
        int opened = 0;
    };

    // The session is filled in before start(), since the search runs for whoever the session
    // names. The empty game code makes this a search for a random opponent.
    void lookAs(const std::string& name, int coins) {
        session.username = name;
        session.coins = coins;
        session.password = "$argon2id$v=19$test";
        session.isOnline = true;
        session.gameCode = "";
        matchmaking.chooseGameStore();
        matchmaking.start();
        matchmaking.startTicks();
    }
    template <typename State>
    bool in() const {
        return std::holds_alternative<State>(matchmaking.state());
    }
    // get_if gives null in any other state, and the null check comes first so that step is read
    // only from a real claim.
    bool awaitingAnswer() const {
        const auto* claim = std::get_if<matchmaking_state::Claiming>(&matchmaking.state());
        return claim != nullptr &&
               std::holds_alternative<matchmaking_state::Claiming::AwaitingAnswer>(claim->step);
    }
    // Moves the clock in steps of 0.05 s, so 10 s is at most 200 steps, and tests the condition
    // before each one. It also returns when the time runs out, so callers must check the condition
    // again afterwards.
    template <typename Done>
    void advanceUntil(Done done, double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 20) && !done(); ++i) {
            platform.advance(0.05);
        }
    }
    // Counts only Get requests for this one record's address; reads at other addresses do not
    // count.
    std::size_t readsOf(const std::string& name) const {
        const std::string address = recordAddress(kUsers, name);
        return static_cast<std::size_t>(
            std::ranges::count_if(store.requests(), [&](const InProcessRecordStore::Request& r) {
                return r.method == InProcessRecordStore::Method::Get && r.address == address;
            }));
    }
    // A claim of `target` by `claimer`, as the claimer's device writes it.
    void propose(const std::string& target, const std::string& claimer) {
        // The target must already be stored, as its record is copied and altered. The copy keeps
        // isLookingForGame set, and the target's device clears it when it takes the claim up.
        User proposal = *stored(target);
        proposal.isInGame = true;
        proposal.enemyUsername = claimer;
        proposal.CurrentGameLink = settings.gameDatabases[1];
        put(proposal);
    }

    Screen screen;
    Timers timers{platform.scheduler, platform.stepper};
    // Declared last because it is built from the timers and the screen; members are made in this
    // order and destroyed in reverse, so both outlive it.
    Matchmaking matchmaking{context, timers, screen};
};

struct StreamCase {
    const char* name;
    bool streams;
};
// The same steps run with and without streaming, and the flag serves as the expected value where
// the two differ.
constexpr StreamCase kStreamCases[] = {{"streams", true}, {"no streams", false}};

TEST_F(LobbyWatch, AClaimOfThisDeviceIsTakenUpAtOnceWhileWatchedAndAtThePollOtherwise) {
    for (const StreamCase& c : kStreamCases) {
        SCOPED_TRACE(c.name);
        store.setStreams(c.streams);
        store.setDelay(0.01);
        // Each case uses its own name, so a record left by the first cannot be taken for the
        // second's.
        const std::string me = std::string("bob-") + (c.streams ? "w" : "p");
        lookAs(me, 300);
        platform.advance(1.3);  // looking, its own tag known, between two ticks
        ASSERT_TRUE(in<matchmaking_state::Looking>());
        EXPECT_EQ(matchmaking.ownWatch().state(),
                  c.streams ? WatchState::Watching : WatchState::NotWatching);
        const std::size_t readsBefore = readsOf(me);
        // Three seconds hold three polls, hence the lower limit of 3 for the case without streams.
        platform.advance(3.0);
        if (c.streams) {
            EXPECT_EQ(readsOf(me), readsBefore) << "no poll of a watched record";
        } else {
            EXPECT_GE(readsOf(me), readsBefore + 3) << "polled every second";
        }

        propose(me, "alice");
        // These 0.2 s run from 4.3 to 4.5 s after the start, between two polls, so only a watch
        // can have brought the claim. The full second that follows must contain a poll, and by
        // then both cases are paired.
        platform.advance(0.2);
        EXPECT_EQ(in<matchmaking_state::Paired>(), c.streams);
        platform.advance(1.0);
        EXPECT_TRUE(in<matchmaking_state::Paired>());
        EXPECT_EQ(session.enemyUsername, "alice");
        EXPECT_FALSE(stored(me)->isLookingForGame) << "the proposal was taken up";
        EXPECT_FALSE(matchmaking.ownWatch().active()) << "no watch once paired";
        matchmaking.stop();
        screen.opened = 0;
    }
}

TEST_F(LobbyWatch, TheClaimersAnswerPairsAtOnceWhileWatchedAndAtThePollOtherwise) {
    for (const StreamCase& c : kStreamCases) {
        SCOPED_TRACE(c.name);
        store.setStreams(c.streams);
        store.setDelay(0.01);
        const std::string target = std::string("bob-") + (c.streams ? "w" : "p");
        put(account(target, 300));
        lookAs("alice", 200);
        // Bob's band and name let alice claim him. The wait ends once her proposal is written and
        // she awaits his answer.
        advanceUntil([&] { return awaitingAnswer(); }, 10.0);
        ASSERT_TRUE(awaitingAnswer());
        // Gives the watch on the claimed record time to open before its state is read.
        platform.advance(0.1);
        EXPECT_EQ(matchmaking.targetWatch().state(),
                  c.streams ? WatchState::Watching : WatchState::NotWatching);

        takeUp(target);
        platform.advance(0.2);
        // Shortly after the answer only the watching case is paired; the other needs the poll that
        // falls in the next second.
        EXPECT_EQ(in<matchmaking_state::Paired>(), c.streams);
        platform.advance(1.0);
        EXPECT_TRUE(in<matchmaking_state::Paired>());
        EXPECT_EQ(session.enemyUsername, target);
        EXPECT_FALSE(matchmaking.targetWatch().active());
        store.setRaw(kUsers, target, "null");  // not found by the next case
        matchmaking.stop();
    }
}

TEST_F(LobbyWatch, AProposalNobodyAnswersIsWithdrawnWhileWatchedToo) {
    put(account("bob", 300));
    lookAs("alice", 200);
    advanceUntil([&] { return awaitingAnswer(); }, 10.0);
    ASSERT_TRUE(awaitingAnswer());
    // Nobody writes bob's answer, so the claim must end by itself within these 15 s. Both records
    // must then be out of the game, or neither player could be paired again.
    advanceUntil([&] { return in<matchmaking_state::Looking>(); }, 15.0);
    EXPECT_TRUE(in<matchmaking_state::Looking>());
    EXPECT_FALSE(stored("bob")->isInGame) << "withdrawn";
    EXPECT_FALSE(stored("alice")->isInGame) << "released";
}

TEST_F(LobbyWatch, AStoreThatDoesNotAnswerStopsTheSearchAndItResumesWhenItAnswers) {
    for (const StreamCase& c : kStreamCases) {
        SCOPED_TRACE(c.name);
        store.setStreams(c.streams);
        const std::string me = std::string("alice-") + (c.streams ? "w" : "p");
        lookAs(me, 200);
        platform.advance(1.5);
        ASSERT_EQ(matchmaking.searchLine().rfind("Looking for an enemy", 0), 0u);

        store.setFailAll(true);
        platform.advance(2.0);
        // A failing store changes what the player is told but not the state: the search is still
        // Looking, so it can go on without another press of Play.
        EXPECT_TRUE(matchmaking.storeUnreachable());
        EXPECT_EQ(matchmaking.searchLine(), "Cannot reach the store, retrying\u2026");
        const std::size_t requestsWhileDown = store.requests().size();
        platform.advance(10.0);
        EXPECT_LE(store.requests().size(), requestsWhileDown + 25)
            << "only the own record's poll and the watch's retries";
        EXPECT_TRUE(in<matchmaking_state::Looking>());

        // Stored while requests still fail, so she can be found only after the store answers
        // again. Her 250 coins share the band of 200 and her name sorts after the player's, which
        // makes her a player to claim.
        put(account("carol", 250));
        store.setFailAll(false);
        platform.advance(1.5);
        EXPECT_FALSE(matchmaking.storeUnreachable());
        EXPECT_NE(matchmaking.searchLine(), "Cannot reach the store, retrying\u2026");
        advanceUntil([&] { return !in<matchmaking_state::Looking>(); }, 10.0);
        EXPECT_TRUE(std::holds_alternative<matchmaking_state::Claiming>(matchmaking.state()))
            << "looking again: carol is found and claimed";
        matchmaking.stop();
        store.setRaw(kUsers, "carol", "null");
        store.setRaw(kUsers, me, "null");
        platform.advance(1.0);
    }
}

// The own record still names the last opponent (a match of earlier, its leave written
// while the store was down); Play's write lands seconds later than the reads sent after it.
TEST_F(LobbyWatch, ARecordOfAnEarlierMatchReadBeforePlaysWriteLandedPairsNobody) {
    for (const StreamCase& c : kStreamCases) {
        SCOPED_TRACE(c.name);
        store.setStreams(c.streams);
        const std::string me = std::string("alice-") + (c.streams ? "w" : "p");
        User earlier = account(me, 200, false);
        // In a game with carol named as the enemy, this record looks just like a fresh claim by
        // her, which is what the search must not take it for.
        earlier.isInGame = true;
        earlier.enemyUsername = "carol";
        put(earlier);
        User carol = account("carol", 300, false);  // quit mid-match, her record left behind
        carol.isInGame = true;
        carol.enemyUsername = me;
        carol.isOnline = false;
        put(carol);

        // The long delay covers only what lookAs sends, Play's write included. It is lowered
        // straight afterwards, so later reads come back first and still show the earlier match.
        store.setDelay(3.0);
        session.enemyUsername = "carol";
        lookAs(me, 200);
        store.setDelay(0.01);
        // Runs past the write's landing at about 3 s, so both the old record and the new one are
        // read before the checks.
        platform.advance(6.0);
        EXPECT_TRUE(in<matchmaking_state::Looking>());
        EXPECT_EQ(screen.opened, 0) << "no match with carol";
        EXPECT_TRUE(stored(me)->isLookingForGame);
        matchmaking.stop();
        store.setRaw(kUsers, "carol", "null");
        store.setRaw(kUsers, me, "null");  // not found by the next case
    }
}

}  // namespace
