// A screen the menu cannot open: the reason goes to the log, the menu stays up and says so,
// and the player can go on from there.

#include <algorithm>

#include "menu_fixture.h"
#include "tests/support/template_text.h"

using namespace kl;

namespace {

using UnopenedScreens = MenuFixture;

bool logged(const std::vector<std::string>& lines, const std::string& line) {
    return std::ranges::find(lines, line) != lines.end();
}

TEST_F(UnopenedScreens, AMatchScreenLackingAWidgetLeavesTheMenuUpAndIdle) {
    ASSERT_TRUE(platform.templates.add(
        "GameCanvas",
        kl::testing::templateWithout(KL_ASSETS_DIR "/templates", "GameCanvas", "LeaveButton")));
    put(account("bob", 300));
    logIn("alice", 200);
    click("PlayButton");
    platform.advance(6.0);  // found and claimed
    takeUp("bob");
    platform.advance(1.0);  // paired: the match screen is made and refused

    EXPECT_FALSE(matchOpen());
    EXPECT_TRUE(widget("ThisUI")->activeSelf()) << "no blank window";
    EXPECT_TRUE(shown("Message"));
    EXPECT_EQ(text("Message"), "The match screen could not be opened");
    EXPECT_TRUE(logged(platform.log.lines,
                       "menu: cannot open the match screen: match screen "
                       "template lacks widget 'LeaveButton'"));
    EXPECT_TRUE(menu->matchmaking().idle());
    EXPECT_FALSE(session.isInGame);
    const User alice = *stored("alice");
    EXPECT_FALSE(alice.isInGame);
    EXPECT_FALSE(alice.isLookingForGame);
    for (const char* b : {"PlayButton", "GameCodeField", "LeaderboardButton", "TutorialButton"}) {
        EXPECT_TRUE(shown(b)) << b;
    }

    // Nothing tries again by itself; Play looks again.
    const std::size_t lines = platform.log.lines.size();
    platform.advance(10.0);
    EXPECT_EQ(platform.log.lines.size(), lines);
    click("PlayButton");
    EXPECT_EQ(text("Message"), "Looking for an enemy");
    EXPECT_TRUE(stored("alice")->isLookingForGame);
}

TEST_F(UnopenedScreens, ALoginScreenThatCannotBeOpenedKeepsThePlayerOnTheMenu) {
    logIn("alice", 300);
    login.refusal = "login screen template 'LoginCanvas' is missing";
    click("SwitchAccountButton");
    platform.settle();
    EXPECT_TRUE(canvas()->activeSelf());
    EXPECT_EQ(text("Message"), "The login screen could not be opened");
    EXPECT_TRUE(shown("Message"));
    EXPECT_TRUE(logged(platform.log.lines,
                       "menu: cannot open the login screen: login screen "
                       "template 'LoginCanvas' is missing"));
    EXPECT_TRUE(stored("alice")->isOnline) << "still here, so still online";
    EXPECT_TRUE(session.isOnline);
}

}  // namespace
