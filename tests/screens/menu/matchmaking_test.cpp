// Matchmaking of one device against account records of others in the store: Play, the
// interrogation, the pairing, the claim, the own-record poll, the searching dots, the
// double-claim guard, opening the match and stopping.

#include "menu_fixture.h"
#include "ranked_rows.h"
#include "session/settings_keys.h"

using namespace kl;

namespace {

using Matchmaking = MenuFixture;

TEST_F(Matchmaking, PlayMarksTheRecordLookingAndHidesTheIdleButtons) {
    logIn("alice", 200);
    // A code in the field makes the search a friendly one: it goes to the session and the stored
    // record, and the Friendly key becomes 1.
    widget("GameCodeField")->textInput->text = "Friends1";
    click("PlayButton");
    EXPECT_EQ(session.gameCode, "Friends1");
    EXPECT_EQ(platform.settings->getInt(settings_keys::Friendly), 1);
    EXPECT_FALSE(menu->matchmaking().idle());
    EXPECT_TRUE(stored("alice")->isLookingForGame);
    EXPECT_EQ(stored("alice")->GameCode, "Friends1");
    EXPECT_EQ(text("Message"), "Looking for an enemy");
    EXPECT_TRUE(shown("Message"));
    EXPECT_TRUE(shown("StopLookingButton"));
    for (const char* b : {"PlayButton", "GameCodeField", "LeaderboardButton", "SwitchAccountButton",
                          "TutorialButton"}) {
        EXPECT_FALSE(shown(b)) << b;
    }

    // Stopping resets the menu, and that empties the code field. The second search therefore
    // starts without a code and must set Friendly back to 0.
    click("StopLookingButton");
    click("PlayButton");
    EXPECT_EQ(session.gameCode, "") << "the field was emptied by the reset";
    EXPECT_EQ(platform.settings->getInt(settings_keys::Friendly), 0);
}

TEST_F(Matchmaking, SearchingDotsStepOncePerSecond) {
    logIn("alice", 200);
    click("PlayButton");
    std::vector<std::string> seen;
    // Four steps are needed to see the wrap: after three dots the message returns to one dot, not
    // to none.
    for (int i = 0; i < 4; ++i) {
        platform.advance(1.0);
        seen.push_back(text("Message"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Looking for an enemy.", "Looking for an enemy..",
                                              "Looking for an enemy...", "Looking for an enemy."}));
}

TEST_F(Matchmaking, TheNameThatSortsFirstClaimsAndBothOpenTheMatch) {
    // alice sorts before bob and 200 and 300 coins share a band, so this device is the one that
    // claims.
    put(account("bob", 300));
    logIn("alice", 200);
    click("PlayButton");
    platform.advance(5.0);  // the interrogation finds bob
    platform.advance(1.0);  // the claim
    const auto bob = stored("bob");
    EXPECT_TRUE(bob->isInGame);
    EXPECT_EQ(bob->enemyUsername, "alice");
    EXPECT_TRUE(bob->isLookingForGame) << "a proposal until bob's device takes it up";
    // Both players must meet in the same game database, so the claim carries the claimer's link
    // into bob's record.
    EXPECT_EQ(bob->CurrentGameLink, session.currentGameLink);
    EXPECT_EQ(bob->Coins, 300);
    EXPECT_EQ(bob->Password, "$argon2id$v=19$other") << "written back as read";
    EXPECT_TRUE(stored("alice")->isInGame);
    EXPECT_EQ(stored("alice")->enemyUsername, "bob");
    EXPECT_EQ(text("Message"), "Found enemy!(bob)\nConnecting...");
    // Once an enemy is found the button stays visible but no longer reacts, so the player cannot
    // leave halfway through the pairing.
    EXPECT_FALSE(widget("StopLookingButton")->button->respondsToClicks());
    EXPECT_FALSE(matchOpen());
    // Until bob's side accepts, the match stays closed. The next second lets alice's device see
    // the acceptance and open it.
    takeUp("bob");
    platform.advance(1.0);
    EXPECT_TRUE(matchOpen());
    EXPECT_EQ(session.enemyUsername, "bob");
    EXPECT_FALSE(widget("ThisUI")->activeSelf());
}

TEST_F(Matchmaking, TheNameThatSortsLastWaitsForItsClaim) {
    put(account("alice", 200));
    logIn("bob", 300);
    click("PlayButton");
    // Six seconds cover the interrogation at 5 and the claim a second later, so a claim by bob
    // would have shown by now.
    platform.advance(6.0);
    EXPECT_FALSE(stored("alice")->isInGame) << "bob never claims alice";
    EXPECT_FALSE(session.isInGame);

    // alice's device claims bob.
    User claimed = *stored("bob");
    claimed.isInGame = true;
    claimed.enemyUsername = "alice";
    claimed.isLookingForGame = false;
    // A link other than the first entry, which a fresh login takes, so the check below proves that
    // bob adopted the link from the claim.
    claimed.CurrentGameLink = settings.gameDatabases[3];
    put(claimed);
    // One second is enough for the poll of bob's own record to notice the claim. No interrogation
    // is needed on the waiting side.
    platform.advance(1.0);
    EXPECT_TRUE(session.isInGame);
    EXPECT_EQ(session.enemyUsername, "alice");
    EXPECT_EQ(session.currentGameLink, settings.gameDatabases[3]);
    EXPECT_EQ(text("Message"), "Found enemy!(alice)\nConnecting...");
    EXPECT_FALSE(widget("StopLookingButton")->button->respondsToClicks());
    platform.advance(5.0);
    EXPECT_TRUE(matchOpen());
}

// Without a code the coin band decides: 500 meets 900, but 999 and 1000 lie on two sides of a
// border. With a code the coins do not matter and the codes must match exactly, including case.
TEST_F(Matchmaking, PairingTableOverTheStore) {
    const struct {
        const char* what;
        int ownCoins;
        const char* ownCode;
        User other;
        bool claims;
    } rows[] = {
        {"same band", 500, "", account("bob", 900), true},
        {"999 against 1000", 999, "", account("bob", 1000), false},
        {"-100 against 0", -100, "", account("bob", 0), true},
        {"friendly, far coins", 10, "k1", account("bob", 9000, true, "k1"), true},
        {"friendly, case differs", 10, "k1", account("bob", 10, true, "K1"), false},
        {"not looking", 500, "", account("bob", 500, false), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Overwrites bob's record from the row before, so an earlier claim cannot count for this
        // row.
        put(row.other);
        if (menu == nullptr) {
            logIn("alice", row.ownCoins);
        } else {
            // Later rows reuse the menu of the first. The session is refilled and reset() run by
            // hand, as a login would do.
            session.coins = row.ownCoins;
            session.username = "alice";
            session.isOnline = true;
            menu->reset();
        }
        widget("GameCodeField")->textInput->text = row.ownCode;
        click("PlayButton");
        session.coins = row.ownCoins;  // below 0 only after the reset raised it
        platform.advance(6.0);
        EXPECT_EQ(stored("bob")->isInGame, row.claims);
        menu->onStopLooking();  // before the tick that would open the match
        // Time runs on after the stop, so that answers and ticks left from this row are over
        // before the next one begins.
        platform.advance(10.0);
    }
}

TEST_F(Matchmaking, TheLastPassingAnswerIsClaimed) {
    put(account("bob", 300));
    put(account("cid", 400));
    logIn("alice", 200);
    click("PlayButton");
    platform.advance(5.0);
    // The fresh reads go out in a random order and are answered in the order sent.
    std::string last;
    // Keeps overwriting last while walking the requests in order, so it ends as the name read
    // latest. Its answer is also the last to come, whichever way the random order fell.
    for (const auto& request : store.requests()) {
        for (const char* name : {"bob", "cid"}) {
            if (request.address == std::string(kUsers) + name + ".json") {
                last = name;
            }
        }
    }
    const std::string other = last == "bob" ? "cid" : "bob";
    // Looked at after 5 seconds, when the answers are in but the claim is still a second away. The
    // stored records show the claim only after the next step.
    EXPECT_EQ(menu->matchmaking().found()->Username, last) << "the last answer is claimed";
    EXPECT_EQ(text("Message"), "Found enemy!(" + last + ")\nConnecting...");
    platform.advance(1.0);
    EXPECT_TRUE(stored(last)->isInGame);
    // The account that was found first and then replaced must stay untouched, or it would be stuck
    // in a match nobody opens.
    EXPECT_FALSE(stored(other)->isInGame);
}

TEST_F(Matchmaking, OnlyTheLookingPlayersAreReadAndOnlyPassingOnesAgain) {
    // The three accounts cover the three cases: bob passes, cid looks but has too many coins for
    // alice's band, and dan is not looking.
    put(account("bob", 300));
    put(account("cid", 4000));
    put(account("dan", 300, false));
    logIn("alice", 200);
    click("PlayButton");
    platform.advance(5.0);
    EXPECT_EQ(menu->matchmaking().lastInterrogation().scannedCount, 3u)
        << "bob, cid and alice herself look";
    // Only bob is read again. The fresh read is spent on candidates that already passed on the
    // scanned data.
    EXPECT_EQ(menu->matchmaking().lastInterrogation().reads, 1u);
}

TEST_F(Matchmaking, ClaimerGoesBackToLookingWhenAnotherClaimWonTheRace) {
    put(account("cid", 300));
    logIn("alice", 200);
    click("PlayButton");
    platform.advance(6.0);  // found and claimed
    ASSERT_TRUE(stored("cid")->isInGame);
    // Changes nothing but the enemy name, so cid still looks claimed, and alice's device can
    // detect the lost race only by comparing that name with her own.
    User taken = *stored("cid");
    taken.enemyUsername = "bea";  // bea's claim came later and overwrote alice's
    put(taken);
    // This reaches 10 seconds, the second interrogation tick. Finding bea's name there, alice's
    // device drops the pairing and puts session, record and button back to searching.
    platform.advance(4.0);  // the next findEnemy tick reads cid again
    EXPECT_FALSE(matchOpen());
    EXPECT_FALSE(session.isInGame);
    EXPECT_TRUE(session.isLookingForGame);
    EXPECT_TRUE(stored("alice")->isLookingForGame);
    EXPECT_FALSE(stored("alice")->isInGame);
    EXPECT_TRUE(widget("StopLookingButton")->button->respondsToClicks());
    EXPECT_FALSE(menu->matchmaking().idle());
    // cid stays marked as in game with bea, so further ticks must neither claim him again nor open
    // the match.
    platform.advance(10.0);
    EXPECT_FALSE(matchOpen());
}

TEST_F(Matchmaking, StopLookingRestoresTheMenuAndEndsTheSearch) {
    logIn("alice", 200);
    click("PlayButton");
    platform.advance(2.0);
    click("StopLookingButton");
    EXPECT_TRUE(menu->matchmaking().idle());
    EXPECT_FALSE(stored("alice")->isLookingForGame);
    for (const char* b : {"PlayButton", "GameCodeField", "LeaderboardButton", "SwitchAccountButton",
                          "TutorialButton"}) {
        EXPECT_TRUE(shown(b)) << b;
    }
    EXPECT_FALSE(shown("StopLookingButton"));
    EXPECT_FALSE(shown("Message"));
    // Counted after the stop has written its own changes, so a single further request in the next
    // ten seconds fails the test.
    const std::size_t requests = store.requests().size();
    platform.advance(10.0);
    EXPECT_EQ(store.requests().size(), requests) << "no polls or interrogations while idle";
}

TEST_F(Matchmaking, AnswersOfAStoppedSearchClaimNothingLater) {
    put(account("bob", 300));
    logIn("alice", 200);
    // The delay keeps answers in flight long enough to stop the search between the request for bob
    // and its answer.
    store.setDelay(0.4);
    click("PlayButton");
    platform.advance(5.2);  // the whole-store read has come, bob's read is on its way
    click("StopLookingButton");
    // Longer than the delay of 0.4, so bob's answer does arrive, but at a search already stopped.
    // It must not be kept as found.
    platform.advance(1.0);
    EXPECT_EQ(menu->matchmaking().found(), nullptr);
    click("PlayButton");
    // Too short for the new search to reach its first interrogation at 5 seconds, so a claim here
    // could come only from the old answer.
    platform.advance(0.9);
    EXPECT_FALSE(stored("bob")->isInGame) << "no claim before a new interrogation";
}

TEST_F(Matchmaking, LeavingTheMatchComesBackThroughReset) {
    put(account("bob", 300));
    logIn("alice", 200);
    click("PlayButton");
    platform.advance(6.0);
    takeUp("bob");
    platform.advance(1.0);
    ASSERT_TRUE(matchOpen());
    // The calls follow the path back from a match: destroy its canvas, show the panel, enable the
    // menu, then reset. The reset is what clears the in-game state and restores the buttons.
    MainMenuLink& link = *menu;
    link.setMenuEnabled(false);
    platform.scene.destroy(*platform.scene.find("GameCanvas(Clone)"));
    link.showMenuPanel();
    link.setMenuEnabled(true);
    link.reset();
    platform.settle();
    EXPECT_TRUE(widget("ThisUI")->activeSelf());
    EXPECT_FALSE(session.isInGame);
    EXPECT_TRUE(shown("PlayButton"));
    // Two more interrogation periods show that no remainder of the old pairing opens the match
    // again.
    platform.advance(10.0);
    EXPECT_FALSE(matchOpen());
}

// Many accounts: 10,000 in the store, two of them looking in one band; with queries only
// the two are read, without them the whole store.
TEST_F(Matchmaking, TenThousandAccountsStillPairAndAllAreListed) {
    constexpr int kAccounts = 10000;
    // Two places are left for zed and amy. None of these accounts is looking, so they add to the
    // load of a scan and the length of the leaderboard but never to the candidates.
    for (int i = 0; i < kAccounts - 2; ++i) {
        put(account("user" + std::to_string(100000 + i), (i * 37) % 5000, false));
    }
    put(account("zed", 250));
    for (const bool queries : {true, false}) {
        SCOPED_TRACE(queries ? "queries" : "no queries");
        store.setQueries(queries);
        // The first pass leaves zed in a game, so the record is written afresh to make him
        // available for the second.
        put(account("zed", 250));
        if (menu == nullptr) {
            logIn("amy", 200);
        } else {
            menu->reset();
        }
        click("PlayButton");
        platform.advance(6.0);
        EXPECT_TRUE(stored("zed")->isInGame);
        EXPECT_EQ(stored("zed")->enemyUsername, "amy");
        // With queries the scan sees just zed and amy herself, without them the whole store. The
        // number of fresh reads is the same either way, since amy is no candidate for herself.
        EXPECT_EQ(menu->matchmaking().lastInterrogation().scannedCount,
                  queries ? 2u : static_cast<std::size_t>(kAccounts));
        EXPECT_EQ(menu->matchmaking().lastInterrogation().reads, 1u);
        takeUp("zed");
        platform.advance(1.0);
        ASSERT_TRUE(matchOpen());
        // Back from the match, as leaving it comes back.
        platform.scene.destroy(*platform.scene.find("GameCanvas(Clone)"));
        // The match left the panel hidden. Showing and enabling it here prepares the next pass,
        // which starts with reset().
        menu->showMenuPanel();
        menu->setMenuEnabled(true);
        platform.settle();
    }

    menu->onShowLeaderboardPanel();
    platform.settle();
    const ScreenObject& rows = menu->leaderboard().rows();
    ASSERT_EQ(rows.childCount(), static_cast<std::size_t>(kAccounts));
    expectRankedRows(rows);
}

}  // namespace

namespace {

// Records a hand or another client wrote: one of 10 KB that looks like a looking player,
// one whose key is not its Username, one not an object. They are skipped, counted in the
// log once per read, and the real player is claimed.
TEST_F(Matchmaking, HostileRecordsAreSkippedAndTheLobbyGoesOn) {
    for (const bool queries : {true, false}) {
        SCOPED_TRACE(queries ? "queries" : "whole store");
        store.setQueries(queries);
        // Name, coins and looking flag would all pass for alice, so the oversized password alone
        // is what gets this record skipped.
        User big = account("bz", 300);
        big.GameCode = "";
        big.Password = std::string(10000, 'x');
        put(big);
        User other = account("cz", 300);
        // Stored under cy while the record names cz. Accepting it would send a later claim to an
        // address other than the one it was read from.
        store.setRaw(kUsers, "cy", toJson(other));  // claims to be cz
        store.setRaw(kUsers, "dz", "[1,2,3]");
        // Written again on each pass, because the claim of the first pass would otherwise leave
        // bob unavailable in the second.
        put(account("bob", 300));
        if (menu == nullptr) {
            logIn("alice", 200);
        } else {
            menu->reset();
        }
        // Cleared right before the search, so the count below covers the one interrogation that
        // falls within the next six seconds.
        platform.log.lines.clear();
        click("PlayButton");
        platform.advance(6.0);
        EXPECT_EQ(stored("bob")->enemyUsername, "alice") << "bob is claimed";
        std::size_t logged = 0;
        for (const auto& line : platform.log.lines) {
            logged += line.find("not accounts") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(logged, 1u);
        // A query returns bz and cy, which carry the looking flag, while a whole-store read also
        // meets dz, an array without any such field.
        EXPECT_EQ(menu->matchmaking().lastInterrogation().skippedCount, queries ? 2u : 3u)
            << "dz is no looking player";
        // Stops after the claim and before a match opens, so the second pass starts from the menu.
        menu->onStopLooking();
        platform.advance(6.0);
    }
}

}  // namespace
