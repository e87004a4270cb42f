// A match with coins that the device never came back from (it was killed mid-match) counts
// as left at the device's next start: 100 coins, once, and only when its result never reached
// the account. A friendly match is never noted.

#include <optional>

#include "menu_fixture.h"
#include "session/settings_keys.h"

using namespace kl;

namespace {

// notedCoins is the balance when the match began, and comparing it with coinsAtLogin tells whether
// the result was booked. Equal (300 and 300) means it was not, so login takes 100, or adds 100 if
// notedWon; different (300 and 400) means it was, so the balance stays.
struct StartCase {
    const char* name;
    std::optional<std::string> notedUser;  // none: no match noted
    int notedCoins;
    int coinsAtLogin;
    int coinsAfter;
    bool notedWon = false;
};

class UnsettledMatchAtStart : public MenuFixture,
                              public ::testing::WithParamInterface<StartCase> {};

TEST_P(UnsettledMatchAtStart, IsChargedOnceWhenItsResultNeverReachedTheAccount) {
    const StartCase& c = GetParam();
    // The note is put in the settings before logIn, as an earlier run of the device would have
    // left it; with no user noted, none of the keys is written.
    if (c.notedUser) {
        platform.settings->setString(settings_keys::OpenMatchUser, *c.notedUser);
        platform.settings->setInt(settings_keys::OpenMatchCoins, c.notedCoins);
        if (c.notedWon) {
            platform.settings->setInt(settings_keys::OpenMatchWon, 1);
        }
    }
    logIn("alice", c.coinsAtLogin);
    EXPECT_EQ(session.coins, c.coinsAfter);
    ASSERT_TRUE(stored("alice"));
    EXPECT_EQ(stored("alice")->Coins, c.coinsAfter) << "the account says so";
    // The note goes in every case, even when nothing is charged: bob's is erased by alice's login
    // though her 300 coins stay.
    EXPECT_FALSE(platform.settings->has(settings_keys::OpenMatchUser)) << "settled once";
    EXPECT_FALSE(platform.settings->has(settings_keys::OpenMatchCoins));
    EXPECT_FALSE(platform.settings->has(settings_keys::OpenMatchWon));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsettledMatchAtStart,
    ::testing::Values(StartCase{"left mid-match", "alice", 300, 300, 200},
                      StartCase{"result already in the account", "alice", 300, 400, 400},
                      StartCase{"loss already in the account", "alice", 300, 200, 200},
                      StartCase{"another player's match", "bob", 300, 300, 300},
                      StartCase{"none noted", std::nullopt, 0, 300, 300},
                      StartCase{"never below nothing", "alice", 40, 40, 0},
                      StartCase{"won before the coins were booked", "alice", 300, 300, 400, true},
                      StartCase{"won and booked", "alice", 300, 400, 400, true}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            // GoogleTest accepts only letters, digits and underscores in these names, so "left
            // mid-match" becomes left_mid_match. The cast is there because isalnum is undefined
            // for a negative char.
            ch = std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_';
        }
        return name;
    });

using OpenMatchNote = MenuFixture;

TEST_F(OpenMatchNote, AMatchWithCoinsIsNotedUntilTheMenuIsBackAndAFriendlyOneNever) {
    for (const std::string code : {"", "friends"}) {
        SCOPED_TRACE(code.empty() ? "with coins" : "friendly");
        // Bob carries the same code that alice enters below, so the two can be paired in both
        // rounds.
        User bob = account("bob", 300, true, code);
        put(bob);
        if (menu == nullptr) {
            logIn("alice", 200);
        }
        widget("GameCodeField")->textInput->text = code;
        click("PlayButton");
        platform.advance(6.0);
        GameUser bobsMatch{};
        bobsMatch.Username = "bob";
        bobsMatch.enemyUsername = "alice";
        store.setRaw(*session.currentGameLink, "bob", toJson(bobsMatch));
        platform.advance(1.0);
        ASSERT_TRUE(matchOpen());
        EXPECT_EQ(platform.settings->has(settings_keys::OpenMatchUser), code.empty());
        if (code.empty()) {
            EXPECT_EQ(platform.settings->getString(settings_keys::OpenMatchUser), "alice");
            // The 200 is alice's balance before the match, the figure that a later start compares
            // with.
            EXPECT_EQ(platform.settings->getInt(settings_keys::OpenMatchCoins), 200);
        }

        // Leaving the match brings the menu back: nothing is left to settle.
        platform.scene.destroy(*platform.scene.find("GameCanvas(Clone)"));
        store.remove(*session.currentGameLink, "bob");
        menu->showMenuPanel();
        menu->setMenuEnabled(true);
        menu->reset();
        platform.settle();
        EXPECT_FALSE(platform.settings->has(settings_keys::OpenMatchUser));
        // Bob's claimed record is blanked so that he cannot be found until the next round puts him
        // back with the other code.
        store.setRaw(kUsers, "bob", "null");
    }
}

}  // namespace
