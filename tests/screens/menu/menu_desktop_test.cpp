// The menu as a desktop player uses it: Escape closes its panels, the board-side switch,
// Quit says so at once, and a match found while the window is not in front is announced.

#include "menu_fixture.h"
#include "session/player_notices.h"
#include "session/settings_keys.h"

using namespace kl;

namespace {

using MenuDesktop = MenuFixture;

TEST_F(MenuDesktop, EscapeClosesTheTutorialAndTheLeaderboardAsTheirButtonsDo) {
    logIn("alice", 300);
    for (const auto& [opener, panel] : {std::pair{"TutorialButton", "TutorialPanel"},
                                        std::pair{"LeaderboardButton", "MainLeaderBoardPanel"}}) {
        SCOPED_TRACE(panel);
        click(opener);
        ASSERT_TRUE(shown(panel));
        // Opening the panel may have played a sound too, so the list is emptied here and the one
        // entry expected below belongs to the closing alone.
        platform.audio.played.clear();
        EXPECT_TRUE(platform.scene.broadcastBack());
        EXPECT_FALSE(shown(panel));
        EXPECT_EQ(platform.audio.played.size(), 1u) << "the close button's click";
    }
    EXPECT_FALSE(platform.scene.broadcastBack()) << "nothing open: the key goes on";
}

TEST_F(MenuDesktop, TheBoardSideSwitchTogglesItsKeyAndBar) {
    logIn("alice", 300);
    EXPECT_TRUE(shown("BoardSideBar")) << "absent reads as off: the bar marks a switch that is off";
    // The key reads as 1 after the first click and 0 after the second, and the bar is its inverse:
    // hidden at 1, visible at 0 or when the key is absent.
    click("BoardSideButton");
    EXPECT_EQ(platform.settings->getInt(settings_keys::MyPiecesAtBottom), 1);
    EXPECT_FALSE(shown("BoardSideBar"));
    click("BoardSideButton");
    EXPECT_EQ(platform.settings->getInt(settings_keys::MyPiecesAtBottom), 0);
    EXPECT_TRUE(shown("BoardSideBar"));
    EXPECT_TRUE(platform.audio.played.empty()) << "switches play no click";
}

TEST_F(MenuDesktop, TheBoardSideSwitchShowsOnAtCreationWhenSet) {
    platform.settings->setInt(settings_keys::MyPiecesAtBottom, 1);
    logIn("alice", 300);
    EXPECT_FALSE(shown("BoardSideBar"));
}

TEST_F(MenuDesktop, QuitSaysQuittingAtOnce) {
    logIn("alice", 300);
    click("QuitButton");
    EXPECT_TRUE(shown("Message"));
    EXPECT_EQ(text("Message"), "Quitting\u2026");
    EXPECT_FALSE(widget("QuitButton")->button->respondsToClicks()) << "one quit is enough";
    // No time is advanced after the click, so this pins the order: the message is up and the
    // button dead before the app is asked to quit.
    EXPECT_FALSE(platform.app.quitRequested);
}

// Bob is found and claimed; the match opens once bob's device shows it took the claim up.
TEST_F(MenuDesktop, AMatchFoundIsAnnouncedOnlyWhileTheWindowIsNotInFront) {
    // The boolean in an expected notice follows sfx: 0 is sounds on and gives true, -1 is off and
    // gives false.
    struct Case {
        const char* name;
        bool inFront;
        int sfx;
        std::vector<RecordingNotices::Notice> given;
    };
    const std::vector<Case> cases = {
        {"in front", true, 0, {}},
        {"behind, sounds on", false, 0, {{notice_texts::MatchFound, true}}},
        {"behind, sounds off", false, -1, {{notice_texts::MatchFound, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessPlatform& p = platform;
        p.notices.given.clear();
        p.settings->setInt(settings_keys::Sfx, c.sfx);
        // One menu serves all the cases: the first opens it, with bob already in the store to be
        // found, and the later ones rely on the clean-up at the end of the loop.
        if (menu == nullptr) {
            put(account("bob", 300));
            logIn("alice", 200);
        }
        p.notices.inFront = c.inFront;
        click("PlayButton");
        p.advance(5.0);
        p.advance(1.0);
        EXPECT_TRUE(p.notices.given.empty()) << "found, not yet open";
        GameUser bobsMatch{};
        bobsMatch.Username = "bob";
        bobsMatch.enemyUsername = "alice";
        // Bob's record naming alice, in the game store chosen for the match, is what lets it open.
        // currentGameLink is dereferenced, so the claim must have set it by now.
        store.setRaw(*session.currentGameLink, "bob", toJson(bobsMatch));
        p.advance(1.0);
        ASSERT_TRUE(matchOpen());
        EXPECT_EQ(p.notices.given, c.given);
        // Back to the menu for the next case, with bob looking again.
        p.scene.destroy(*p.scene.find("GameCanvas(Clone)"));
        // Bob's old game record goes while currentGameLink still names its store; left there, it
        // could open a later match before bob has answered.
        store.remove(*session.currentGameLink, "bob");
        menu->showMenuPanel();
        menu->setMenuEnabled(true);
        menu->reset();
        put(account("bob", 300));
        p.settle();
    }
}

}  // namespace
