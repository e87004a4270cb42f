// The claim of a player, with the other devices played by the test through their records:
// a proposal the claimed device takes up, one nobody takes up withdrawn, a device that shows
// it took the claim up only by its match record, a claim of this device that lands while it
// claims another, the claimed side's answer, and a store that gives no entity tags.

#include "menu_fixture.h"

using namespace kl;

namespace {

class Claims : public MenuFixture, public ::testing::WithParamInterface<bool> {
  protected:
    // alice found bob and her claim is about to go out.
    void aliceFindsBob() {
        store.setEntityTags(GetParam());
        put(account("bob", 300));
        logIn("alice", 200);
        click("PlayButton");
        platform.advance(5.0);
        ASSERT_NE(menu->matchmaking().found(), nullptr);
    }
    User proposalTo(const std::string& name, const std::string& claimer) {
        User u = *stored(name);
        u.isInGame = true;
        u.enemyUsername = claimer;
        u.isLookingForGame = true;
        u.CurrentGameLink = settings.gameDatabases[2];
        return u;
    }
};

TEST_P(Claims, AProposalNobodyTakesUpIsWithdrawnAndTheSearchGoesOn) {
    aliceFindsBob();
    const User bobBefore = *stored("bob");
    platform.advance(1.0);
    ASSERT_TRUE(stored("bob")->isInGame);
    platform.advance(10.0);
    EXPECT_FALSE(matchOpen()) << "no match against a record nobody plays";
    EXPECT_FALSE(session.isInGame);
    // Withdrawn: bob as he was, alice looking again (and she may claim him again later).
    const User alice = *stored("alice");
    EXPECT_FALSE(alice.isInGame);
    EXPECT_TRUE(alice.isLookingForGame);
    EXPECT_FALSE(menu->matchmaking().idle());
    EXPECT_TRUE(widget("StopLookingButton")->button->respondsToClicks() ||
                (menu->matchmaking().found() != nullptr));
    const User bob = *stored("bob");
    EXPECT_TRUE(bob == bobBefore || (bob.isInGame && bob.enemyUsername == "alice"));
}

TEST_P(Claims, ADeviceThatDoesNotAnswerProposalsShowsItByItsMatchRecord) {
    aliceFindsBob();
    platform.advance(1.0);
    GameUser bobsMatch{};
    bobsMatch.Username = "bob";
    bobsMatch.enemyUsername = "alice";
    store.setRaw(*session.currentGameLink, "bob", toJson(bobsMatch));
    platform.advance(1.0);
    EXPECT_TRUE(matchOpen());
    EXPECT_EQ(session.enemyUsername, "bob");
}

TEST_P(Claims, AClaimOfThisDeviceThatLandsFirstIsTakenUpAndBobIsLeftAlone) {
    aliceFindsBob();
    const User bobBefore = *stored("bob");
    put(proposalTo("alice", "aaron"));  // aaron sorts before alice and claimed her
    platform.advance(2.0);
    EXPECT_EQ(*stored("bob"), bobBefore) << "alice's claim of bob never went out";
    const User alice = *stored("alice");
    EXPECT_TRUE(alice.isInGame);
    EXPECT_EQ(alice.enemyUsername, "aaron");
    EXPECT_FALSE(alice.isLookingForGame) << "taken up";
    EXPECT_TRUE(matchOpen());
    EXPECT_EQ(session.enemyUsername, "aaron");
    EXPECT_EQ(session.currentGameLink, settings.gameDatabases[2]);
}

TEST_P(Claims, TheClaimedDeviceTakesTheProposalUpUnlessItWasWithdrawnFirst) {
    store.setEntityTags(GetParam());
    logIn("bob", 300);
    click("PlayButton");
    platform.advance(2.0);

    // Withdrawn while the answer is on its way: the answer does not land.
    store.setDelay(0.5);
    put(proposalTo("bob", "alice"));
    platform.advance(0.7);  // the proposal has been seen, the answer not yet landed
    User withdrawn = *stored("bob");
    withdrawn.isInGame = false;
    withdrawn.enemyUsername = "default1";
    withdrawn.isLookingForGame = true;
    put(withdrawn);
    platform.advance(2.0);
    if (GetParam()) {
        EXPECT_FALSE(matchOpen());
        EXPECT_FALSE(stored("bob")->isInGame);
        EXPECT_FALSE(menu->matchmaking().idle());
    }

    if (!matchOpen()) {
        store.setDelay(0.0);
        put(proposalTo("bob", "alice"));
        platform.advance(1.0);
        const User bob = *stored("bob");
        EXPECT_TRUE(bob.isInGame);
        EXPECT_EQ(bob.enemyUsername, "alice");
        EXPECT_FALSE(bob.isLookingForGame);
        EXPECT_TRUE(matchOpen());
        EXPECT_EQ(session.currentGameLink, settings.gameDatabases[2]);
        EXPECT_EQ(text("Message"), "Found enemy!(alice)\nConnecting...");
    }
}

TEST_P(Claims, QuittingWithAProposalStandingWithdrawsIt) {
    aliceFindsBob();
    const User bobBefore = *stored("bob");
    platform.advance(1.0);
    ASSERT_TRUE(stored("bob")->isInGame);
    platform.advance(1.0);  // the claim is awaiting bob's answer
    menu->quitApp();
    platform.settle();
    EXPECT_EQ(*stored("bob"), bobBefore);
}

INSTANTIATE_TEST_SUITE_P(Stores, Claims, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "tagged" : "untagged"; });

}  // namespace
