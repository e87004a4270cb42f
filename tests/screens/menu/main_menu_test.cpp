// The main menu: creation once per process, reset, the leaderboard, the switches, the
// tutorial, the account switch, quitting and focus changes.

#include <algorithm>

#include "menu_fixture.h"
#include "platform/scroll_view.h"
#include "session/game_store_choice.h"
#include "session/settings_keys.h"
#include "tests/support/template_text.h"

using namespace kl;

namespace {

using MainMenuTest = MenuFixture;

// A menu template without a widget the menu needs: refused at creation, naming it.
TEST_F(MainMenuTest, ATemplateLackingAWidgetIsRefusedNamingIt) {
    for (const std::string widget : {"PlayButton", "LeaderboardScroll", "Message"}) {
        // The templates are added under the same name on each pass, so the menu opened next is
        // built from the one lacking this pass's widget.
        ASSERT_TRUE(platform.templates.add(
            "MenuCanvas",
            kl::testing::templateWithout(KL_ASSETS_DIR "/templates", "MenuCanvas", widget)));
        const auto opened = openMainMenu(context, login, matches);
        ASSERT_FALSE(opened) << widget;
        EXPECT_EQ(opened.error(), "main menu template lacks widget '" + widget + "'");
        // Pending scene work runs first, so the lookup below shows what a refused creation leaves
        // behind for good, not a canvas about to go.
        platform.settle();
        EXPECT_EQ(platform.scene.find("MenuCanvas"), nullptr) << widget;
    }
    EXPECT_TRUE(store.requests().empty());  // no creation ran: nothing read or written
}

// Creation and login are separate steps: the first login creates the menu, and a later one shows
// the same object again with another account.
TEST_F(MainMenuTest, CreationIsOncePerProcessAndStartsMatchmakingTicks) {
    logIn("alice", 200);
    MainMenu* first = menu;
    EXPECT_FLOAT_EQ(platform.audio.musicVolume, 0.1f);
    EXPECT_FALSE(shown("MusicBar"));
    EXPECT_FALSE(shown("SfxBar"));
    EXPECT_TRUE(first->matchmaking().ticking());
    EXPECT_TRUE(first->matchmaking().ticking());

    // Switching hides the canvas and does not destroy it, which is why the pointer in first can
    // still be compared after the next login.
    click("SwitchAccountButton");
    EXPECT_FALSE(canvas()->activeSelf());
    // A trap for a second creation: with the key at -1 a menu being created shows MusicBar, so a
    // hidden bar after bob's login proves that creation was skipped.
    platform.settings->setInt(settings_keys::Music, -1);
    logIn("bob", 300);
    EXPECT_EQ(menu, first) << "a second login shows the same menu";
    EXPECT_TRUE(canvas()->activeSelf());
    EXPECT_FALSE(shown("MusicBar")) << "creation does not run again";
    // Root objects are counted by name, because find() alone would not reveal a second canvas.
    EXPECT_EQ(std::count_if(platform.scene.roots().begin(), platform.scene.roots().end(),
                            [](const auto& r) { return r->name() == "MenuCanvas"; }),
              1);
}

TEST_F(MainMenuTest, CreationShowsTheMarkersOfSwitchesThatAreOff) {
    // The keys must be written before logIn(), since creation is what reads them. The value -1
    // means off and turns the music volume to 0 instead of 0.1.
    platform.settings->setInt(settings_keys::Music, -1);
    platform.settings->setInt(settings_keys::Sfx, -1);
    logIn("alice", 200);
    EXPECT_TRUE(shown("MusicBar"));
    EXPECT_TRUE(shown("SfxBar"));
    EXPECT_FLOAT_EQ(platform.audio.musicVolume, 0.0f);
}

TEST_F(MainMenuTest, ResetRaisesNegativeCoinsGreetsWritesAndCleansUp) {
    // A leftover record under alice's name is planted in each game database, so that the check
    // further down can tell a deletion from a record that never existed.
    for (const auto& base : settings.gameDatabases) {
        store.setRaw(base, "alice", "{}");
    }
    // With -50 coins the reset must bring three places to 0: the label, the session and the stored
    // record. A value fixed in just one of them would fail here.
    logIn("alice", -50);
    EXPECT_EQ(text("CoinsText"), "Coins: 0 (Beginner)");
    EXPECT_EQ(text("NameText"), "Hello alice!");
    EXPECT_EQ(text("NameTextShadow"), "Hello alice!");
    EXPECT_EQ(session.coins, 0);
    const auto own = stored("alice");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->Coins, 0);
    EXPECT_TRUE(own->isOnline);
    EXPECT_FALSE(own->isInGame);
    EXPECT_FALSE(own->isLookingForGame);
    // No matches have been played on this fresh platform, so the game store choice falls on the
    // first database.
    EXPECT_EQ(own->CurrentGameLink, settings.gameDatabases[0]);
    for (const auto& base : settings.gameDatabases) {
        EXPECT_FALSE(store.raw(base, "alice")) << base;
    }
    // The move fields go back to -1, which cannot be mistaken for a row or column of the board, so
    // nothing of an earlier match carries over.
    EXPECT_EQ(session.currentPieceId, -1);
    EXPECT_EQ(session.finalMoveRow, -1);
    EXPECT_EQ(session.finalMoveColumn, -1);
    EXPECT_EQ(session.roundTimer, 90);
    // Login runs creation and one reset together, so a count of exactly one also shows that the
    // reset does not run twice.
    EXPECT_EQ(ads.interstitials, 1);
    EXPECT_EQ(ads.bannersHidden, 1);
    EXPECT_TRUE(shown("PlayButton"));
    EXPECT_FALSE(shown("StopLookingButton"));
    EXPECT_FALSE(shown("Message"));
    for (const char* b :
         {"GameCodeField", "SwitchAccountButton", "LeaderboardButton", "TutorialButton"}) {
        EXPECT_TRUE(shown(b)) << b;
    }
}

TEST_F(MainMenuTest, ShowMenuPanelFindsThisUiByName) {
    logIn("alice", 200);
    ScreenObject* panel = widget("ThisUI");
    ASSERT_NE(panel, nullptr);
    // The panel is hidden by hand, so that only showMenuPanel() can make the check below pass.
    panel->setActive(false);
    // Both calls go through the MainMenuLink interface, so the test covers what a caller knowing
    // no more than that interface gets.
    MainMenuLink& link = *menu;
    link.showMenuPanel();
    EXPECT_TRUE(panel->activeSelf());
    link.setMenuEnabled(false);
    EXPECT_FALSE(menu->enabled);
}

// Reads the label of the first child of each row, in child order, so comparing the result checks
// the ranking as well as the text. A row must have a first child with a label.
std::vector<std::string> rowTexts(const MainMenu& menu) {
    std::vector<std::string> out;
    for (const auto& row : menu.leaderboard().rows().children()) {
        out.push_back(row->child(0)->label->text);
    }
    return out;
}

TEST_F(MainMenuTest, LeaderboardListsEveryAccountMostCoinsFirst) {
    logIn("alice", 300);
    // Both accounts are stored after alice's login, so they can be listed only if opening the
    // panel reads the store anew.
    put(account("bea", 4500, false));
    put(account("cy", 700, false));
    // The reset at login has already shown an interstitial, so the test compares against a count
    // taken here and not against zero.
    const int before = ads.interstitials;
    click("LeaderboardButton");
    EXPECT_EQ(ads.interstitials, before + 1);
    EXPECT_TRUE(shown("MainLeaderBoardPanel"));
    EXPECT_TRUE(platform.audio.played.empty()) << "opening plays no click";
    EXPECT_EQ(rowTexts(*menu),
              (std::vector<std::string>{"1) bea - 4500 (Pro)", "2) cy - 700 (Beginner)",
                                        "3) alice - 300 (Beginner)"}));
    // The row object itself carries the account name and a tag, apart from the numbered text shown
    // in its label.
    EXPECT_EQ(menu->leaderboard().rows().child(0)->name(), "bea");
    EXPECT_EQ(menu->leaderboard().rows().child(0)->tag, "LeaderboardElement");

    click("LeaderboardCloseButton");
    EXPECT_FALSE(shown("MainLeaderBoardPanel"));
    // The list holds exactly one click although two buttons were pressed: closing plays the sound
    // and opening does not.
    EXPECT_EQ(platform.audio.played, (std::vector<std::string>{"click"}));
}

TEST_F(MainMenuTest, LeaderboardOpenedTwiceQuicklyShowsNoNameTwice) {
    logIn("alice", 300);
    put(account("bea", 4500, false));
    // With this delay the opening at 0 is answered at 0.5 and the one at 0.2 is answered at 0.7.
    // The test stops at 0.6, between the two answers.
    store.setDelay(0.5);
    menu->onShowLeaderboardPanel();
    platform.advance(0.2);
    menu->onShowLeaderboardPanel();
    platform.advance(0.4);           // the first answer has come
    put(account("cy", 700, false));  // only the second read sees cy
    // Runs well past 0.7, so both answers have been handled. Had the first been kept, alice and
    // bea would stand in the list twice.
    platform.advance(1.0);
    // The answer of the later opening is the list; the earlier one's is dropped.
    EXPECT_EQ(rowTexts(*menu),
              (std::vector<std::string>{"1) bea - 4500 (Pro)", "2) cy - 700 (Beginner)",
                                        "3) alice - 300 (Beginner)"}));
}

TEST_F(MainMenuTest, LeaderboardReadFailureLeavesThePanelEmpty) {
    logIn("alice", 300);
    // Set after the login, so that the failure hits the leaderboard's read and not the requests of
    // the reset.
    store.failNext(1);
    menu->onShowLeaderboardPanel();
    platform.settle();
    EXPECT_TRUE(shown("MainLeaderBoardPanel"));
    EXPECT_EQ(menu->leaderboard().rows().childCount(), 0u);
}

TEST_F(MainMenuTest, SwitchesToggleTheirKeysMarkersAndMusicWithoutClicks) {
    logIn("alice", 300);
    // The key has not been set yet, which counts as on, so the first click writes -1 and the
    // second writes 0 rather than removing the key.
    click("MusicButton");
    EXPECT_EQ(platform.settings->getInt(settings_keys::Music), -1);
    EXPECT_TRUE(shown("MusicBar"));
    EXPECT_FLOAT_EQ(platform.audio.musicVolume, 0.0f);
    click("MusicButton");
    EXPECT_EQ(platform.settings->getInt(settings_keys::Music), 0);
    EXPECT_FALSE(shown("MusicBar"));
    EXPECT_FLOAT_EQ(platform.audio.musicVolume, 0.1f);

    click("SfxButton");
    EXPECT_EQ(platform.settings->getInt(settings_keys::Sfx), -1);
    EXPECT_TRUE(shown("SfxBar"));
    click("SfxButton");
    EXPECT_EQ(platform.settings->getInt(settings_keys::Sfx), 0);
    EXPECT_FALSE(shown("SfxBar"));
    // Checked once after four clicks on both switches, including those made while the sounds were
    // on.
    EXPECT_TRUE(platform.audio.played.empty());
}

TEST_F(MainMenuTest, ClickSoundsPlayOnlyWhileSfxReadsZero) {
    const struct {
        const char* what;
        std::optional<int> sfx;
        std::size_t clicks;
    } rows[] = {{"absent", std::nullopt, 3}, {"0", 0, 3}, {"-1", -1, 0}, {"1", 1, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.sfx) {
            platform.settings->setInt(settings_keys::Sfx, *row.sfx);
        }
        // Login happens in the first row only, after the key is prepared. The other rows reuse the
        // menu, so the key must be read at each click and not remembered from creation.
        if (menu == nullptr) {
            logIn("alice", 300);
        }
        // Sounds of the login or of the row before would otherwise be added to this row's count.
        platform.audio.played.clear();
        click("TutorialButton");
        EXPECT_TRUE(shown("TutorialPanel"));
        click("TutorialBackButton");
        EXPECT_FALSE(shown("TutorialPanel"));
        click("PlayButton");
        // Besides being the silent fourth click, this ends the search and brings PlayButton back
        // for the next row.
        click("StopLookingButton");
        EXPECT_EQ(platform.audio.played.size(), row.clicks);  // Stop looking plays none
    }
}

TEST_F(MainMenuTest, TutorialExplainsThisGame) {
    logIn("alice", 300);
    std::string all;
    // Lines and headings share one numbering, and a number may belong to either kind. The walk
    // ends at the first number that has neither, so a gap would hide the texts after it.
    for (int i = 1; widget("TutorialLine" + std::to_string(i)) != nullptr ||
                    widget("TutorialHeading" + std::to_string(i)) != nullptr;
         ++i) {
        for (const char* kind : {"TutorialLine", "TutorialHeading"}) {
            if (ScreenObject* o = widget(kind + std::to_string(i))) {
                all += o->label->text + "\n";
            }
        }
    }
    // The search is case-sensitive and runs over the joined text, so a phrase must stand within
    // one label: a line break separates the labels.
    for (const char* needle : {"castling", "en passant", "promotion", "Done", "90 seconds",
                               "100 coins", "1000", "game code", "leave"}) {
        EXPECT_NE(all.find(needle), std::string::npos) << needle;
    }
}

TEST_F(MainMenuTest, AccountSwitchGoesOfflineForgetsTheLoginAndOpensTheLoginScreen) {
    // A saved login is placed first, so that the absence of the three keys afterwards proves they
    // were removed.
    platform.settings->setString(settings_keys::LoginUsername, "alice");
    platform.settings->setString(settings_keys::LoginPassword, "$argon2id$x");
    platform.settings->setString(settings_keys::LoginOwnerKey, std::string(64, 'c'));
    logIn("alice", 300);
    click("SwitchAccountButton");
    platform.settle();
    EXPECT_FALSE(stored("alice")->isOnline);
    EXPECT_FALSE(platform.settings->has(settings_keys::LoginUsername));
    EXPECT_FALSE(platform.settings->has(settings_keys::LoginPassword));
    EXPECT_FALSE(platform.settings->has(settings_keys::LoginOwnerKey));
    EXPECT_EQ(login.opened, 1);
    EXPECT_FALSE(canvas()->activeSelf());

    // Focus coming back normally writes the account online again. Here the canvas is hidden, and
    // such a write would undo the sign-off just checked.
    platform.scene.broadcastFocus(true);
    platform.settle();
    EXPECT_FALSE(stored("alice")->isOnline) << "a hidden menu leaves the old account alone";
}

TEST_F(MainMenuTest, QuitWritesEverythingOffAndEndsTheAppTwoSecondsLater) {
    logIn("alice", 300);
    // Starting a search first makes the looking flag true in session and store, so quitting has
    // something to clear.
    click("PlayButton");
    click("QuitButton");
    EXPECT_FALSE(session.isLookingForGame);
    const auto own = stored("alice");
    EXPECT_FALSE(own->isOnline);
    EXPECT_FALSE(own->isInGame);
    EXPECT_FALSE(own->isLookingForGame);
    // The two steps bracket the two-second wait: at 1.9 the app must still run, and at 2.1 the
    // quit must have been requested.
    platform.advance(1.9);
    EXPECT_FALSE(platform.app.quitRequested);
    platform.advance(0.2);
    EXPECT_TRUE(platform.app.quitRequested);
}

TEST_F(MainMenuTest, FocusChangesWriteTheOnlineFlagOutsideAMatchOnly) {
    logIn("alice", 300);
    platform.scene.broadcastFocus(false);
    platform.settle();
    EXPECT_FALSE(stored("alice")->isOnline);
    EXPECT_FALSE(session.isOnline);
    platform.scene.broadcastFocus(true);
    platform.settle();
    EXPECT_TRUE(stored("alice")->isOnline);

    // From here the session counts as being in a match, and losing focus must cause neither a
    // request nor a change to the session's online flag.
    session.isInGame = true;
    const std::size_t requests = store.requests().size();
    platform.scene.broadcastFocus(false);
    platform.settle();
    EXPECT_EQ(store.requests().size(), requests) << "the match screen handles focus";
    EXPECT_TRUE(session.isOnline);
}

TEST_F(MainMenuTest, GameStoreChoiceFollowsMatchesPlayed) {
    const struct {
        int played;
        int entry;
        int writtenBack;
    } rows[] = {{0, 0, 0},   {-3, 0, -3}, {10, 0, 10}, {11, 1, 11}, {20, 1, 20},
                {21, 2, 21}, {40, 3, 40}, {41, 4, 41}, {50, 4, 50}, {51, 0, 0}};
    // The rows sit on the edges of the bands: 10 still gives entry 0 and 11 gives entry 1, 50
    // gives entry 4, and 51 starts over at entry 0.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.played);
        platform.settings->setInt(settings_keys::MatchesPlayed, row.played);
        EXPECT_EQ(gameStoreForNextMatch(*platform.settings, settings.gameDatabases),
                  settings.gameDatabases[row.entry]);
        // Read after the choice, because choosing may rewrite the counter: 51 is set back to 0,
        // while -3 is left as it was.
        EXPECT_EQ(platform.settings->getInt(settings_keys::MatchesPlayed), row.writtenBack);
    }
}

TEST_F(MainMenuTest, ClosedMenuDropsLateAnswers) {
    logIn("alice", 300);
    store.setDelay(1.0);
    menu->onShowLeaderboardPanel();
    // The canvas goes while the leaderboard answer is still a second away. From here on the test
    // asks canvas() and the scene and no longer touches menu.
    platform.scene.destroy(*canvas());
    // A step of zero time lets the destruction take effect without bringing the answer any closer.
    platform.advance(0.0);
    const std::size_t rootsAfterClosing = platform.scene.roots().size();
    platform.advance(2.0);  // the answer comes to a closed menu and is dropped
    EXPECT_EQ(platform.scene.find("LeaderBoardElement(Clone)"), nullptr);
    EXPECT_EQ(canvas(), nullptr);
    // Comparing root counts also catches a late row that was created under another name or without
    // a parent.
    EXPECT_EQ(platform.scene.roots().size(), rootsAfterClosing);
}

}  // namespace
