// The main menu's way to the computer: the level kept in the settings, "Play the computer",
// and the offer made after 20 s of looking with nobody found.

#include <gtest/gtest.h>

#include "menu_fixture.h"
#include "screens/match/match_controller.h"
#include "session/settings_keys.h"

using namespace kl;

namespace {

constexpr const char* kOffer = "ComputerOfferButton";

// match() looks the match up by the name its canvas has in the scene, so it is null while no match
// is open, and the tests assert on it before using it. requestsNow() reads the length of the
// store's request log, so the difference between two readings is what was asked in between.
struct ComputerMenu : MenuFixture {
    MatchController* match() const {
        ScreenObject* o = platform.scene.find("GameCanvas(Clone)");
        return o != nullptr ? o->getBehaviour<MatchController>() : nullptr;
    }
    std::size_t requestsNow() const { return store.requests().size(); }
};

TEST_F(ComputerMenu, TheLevelCyclesAndIsRememberedAndTheMatchOpensAtIt) {
    // Set before the login so that the menu starts from a stored level.
    platform.settings->setInt(settings_keys::ComputerLevel, 7);
    logIn("alice", 300);
    ASSERT_TRUE(shown("ComputerButton"));
    ScreenObject* caption = widget("ComputerLevelButton")->findDescendant("Label");
    EXPECT_EQ(caption->label->text, "Level 7");
    // From 7 the clicks give 8, then wrap round to 1, then 2, so 8 is the highest level. The
    // setting is checked after each click, not only at the end.
    for (const int expected : {8, 1, 2}) {
        ASSERT_TRUE(click("ComputerLevelButton"));
        EXPECT_EQ(caption->label->text, "Level " + std::to_string(expected));
        EXPECT_EQ(platform.settings->getInt(settings_keys::ComputerLevel), expected);
    }

    // Counted after the level clicks, so only what opening the match asks is compared.
    const std::size_t before = requestsNow();
    ASSERT_TRUE(click("ComputerButton"));
    platform.settle();
    ASSERT_NE(match(), nullptr);
    EXPECT_EQ(session.enemyUsername, "Computer (level 2)");
    EXPECT_EQ(match()->match().mySide(), Side::One);
    EXPECT_FALSE(shown("ThisUI"));
    EXPECT_EQ(requestsNow(), before) << "the menu asks nothing of the store for it";
}

TEST_F(ComputerMenu, TheOfferComesAfterTwentySecondsOfLookingAndTakingItStopsLooking) {
    logIn("alice", 300);
    ASSERT_TRUE(click("PlayButton"));
    EXPECT_FALSE(shown("ComputerButton")) << "no computer buttons while looking";
    // 19.5 s and then 0.6 s more make 20.1 s, which puts one check on each side of the 20 s limit.
    platform.advance(19.5);
    EXPECT_FALSE(shown(kOffer));
    platform.advance(0.6);
    ASSERT_TRUE(shown(kOffer));
    EXPECT_EQ(widget(kOffer)->findDescendant("Label")->label->text,
              "Nobody is looking. Play the computer?");
    // The offer alone does not end the search: the stored record can still be found by others.
    EXPECT_TRUE(stored("alice")->isLookingForGame);

    ASSERT_TRUE(click(kOffer));
    platform.settle();
    EXPECT_TRUE(menu->matchmaking().idle());
    EXPECT_FALSE(session.isLookingForGame);
    EXPECT_FALSE(stored("alice")->isLookingForGame) << "others no longer find a looking player";
    ASSERT_NE(match(), nullptr);
    // No level was stored in this test, so the match opens at level 1.
    EXPECT_EQ(session.enemyUsername, "Computer (level 1)");

    // Leaving the computer's match brings the idle menu back, with no offer.
    match()->leaveConfirmed();
    platform.settle();
    EXPECT_TRUE(shown("ThisUI"));
    EXPECT_TRUE(shown("PlayButton"));
    EXPECT_TRUE(shown("ComputerButton"));
    EXPECT_FALSE(shown(kOffer));
    // Leaving the computer's match costs nothing: the count is still that of the login.
    EXPECT_EQ(session.coins, 300);
}

TEST_F(ComputerMenu, TheOfferGoesWhenLookingStopsOrAnOpponentIsFound) {
    logIn("alice", 300);
    ASSERT_TRUE(click("PlayButton"));
    platform.advance(21.0);
    ASSERT_TRUE(shown(kOffer));
    ASSERT_TRUE(click("StopLookingButton"));
    platform.settle();
    EXPECT_FALSE(shown(kOffer));
    // Longer than the 20 s limit, so a count left running after the stop would show here.
    platform.advance(25.0);
    EXPECT_FALSE(shown(kOffer)) << "no offer while idle";

    // Looking again counts from the new start; a player found takes the offer back.
    ASSERT_TRUE(click("PlayButton"));
    // 10 s and then 11 s make 21 s from the second start. A count still running from the first
    // start would already show the offer at the first check.
    platform.advance(10.0);
    EXPECT_FALSE(shown(kOffer));
    platform.advance(11.0);
    ASSERT_TRUE(shown(kOffer));
    // Bob's 320 coins share the band of alice's 300 and his name sorts after hers, so her search
    // can claim him.
    put(account("bob", 320));
    platform.advance(6.0);
    ASSERT_FALSE(menu->matchmaking().stopLookingResponds()) << "bob was found";
    EXPECT_FALSE(shown(kOffer));
}

TEST_F(ComputerMenu, NoOfferOncePaired) {
    logIn("alice", 300);
    put(account("bob", 320));
    ASSERT_TRUE(click("PlayButton"));
    // Time enough for alice to claim bob, whose answer is then written by hand. The 30 s that
    // follow pass the offer's limit with the pair already made.
    platform.advance(8.0);
    takeUp("bob");
    platform.advance(30.0);
    EXPECT_FALSE(shown(kOffer));
    EXPECT_TRUE(matchOpen());
    EXPECT_EQ(session.enemyUsername, "bob");
}

}  // namespace
