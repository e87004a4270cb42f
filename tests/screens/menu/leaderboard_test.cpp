// The leaderboard of every account: pages that follow each other across equal counts as
// the player scrolls, the whole store (with the exchange pattern's order) when the store
// answers no queries, and the player's own row and rank in view under the list.

#include <set>

#include "menu_fixture.h"
#include "platform/scroll_view.h"
#include "ranked_rows.h"
#include "screens/menu/leaderboard.h"
#include "session/store_texts.h"

using namespace kl;

namespace {

class LeaderboardPanel : public MenuFixture {
  protected:
    // 300 accounts on a few counts, so many pages begin and end inside a run of equals.
    void seedMany() {
        for (int i = 0; i < 300; ++i) {
            put(account("p" + std::to_string(1000 + i * 7 % 300), (i % 4) * 100, false));
        }
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& row : menu->leaderboard().rows().children()) {
            out.push_back(row->child(0)->label->text);
        }
        return out;
    }
    std::string ownRow() const { return widget("LeaderboardOwnRow")->child(0)->label->text; }
    void scrollToTheEnd() {
        for (int i = 0; i < 20; ++i) {
            menu->canvas()
                .findDescendant("LeaderboardScroll")
                ->getBehaviour<ScrollView>()
                ->scrollBy(1e7f);
            platform.settle();
        }
    }
};

TEST_F(LeaderboardPanel, PagesFollowEachOtherAcrossEqualCountsAsThePlayerScrolls) {
    seedMany();
    put(account("zed", 150, false));  // stands above alice: equal counts in reverse name order
    put(account("aaron", 150, false));
    logIn("alice", 150);
    menu->onShowLeaderboardPanel();
    platform.settle();
    EXPECT_EQ(menu->leaderboard().rows().childCount(), 50u) << "one page first";
    EXPECT_EQ(ownRow(), "151) alice - 150 (Beginner)") << "150 hold more; zed as many shares it";
    scrollToTheEnd();
    const ScreenObject& rows = menu->leaderboard().rows();
    ASSERT_EQ(rows.childCount(), 303u);
    expectRankedRows(rows);
    std::set<std::string> names;
    std::string before;
    int beforeCoins = 1 << 30;
    for (const auto& row : rows.children()) {
        EXPECT_TRUE(names.insert(row->name()).second) << row->name() << " twice";
        const int coins = std::stoi(
            row->child(0)->label->text.substr(row->child(0)->label->text.find(" - ") + 3));
        if (coins == beforeCoins) {
            EXPECT_GT(before, row->name()) << "equal counts in reverse name order";
        }
        before = row->name();
        beforeCoins = coins;
    }
    EXPECT_EQ(lines()[150], "151) zed - 150 (Beginner)");
    EXPECT_EQ(lines()[151], "151) alice - 150 (Beginner)");
}

TEST_F(LeaderboardPanel, WithoutQueriesTheWholeStoreInTheExchangePatternsOrder) {
    store.setQueries(false);
    put(account("a", 5, false));
    put(account("b", 5, false));
    put(account("c", 9, false));
    logIn("alice", 5);
    menu->onShowLeaderboardPanel();
    platform.settle();
    const auto expected = leaderboardEntries(store.treeText(kUsers));
    ASSERT_EQ(lines().size(), expected.size());
    RankCounter ranks;
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(lines()[k],
                  leaderboardLine(static_cast<int>(ranks.next(expected[k].coins)), expected[k]));
        if (expected[k].name == "alice") {
            EXPECT_EQ(ownRow(), lines()[k]);
        }
    }
    EXPECT_EQ(lines(), (std::vector<std::string>{"1) c - 9 (Beginner)", "2) alice - 5 (Beginner)",
                                                 "2) b - 5 (Beginner)", "2) a - 5 (Beginner)"}));
}

// A store that does not answer: the panel says so under the list and reads again by itself
// (with and without queries), and the list shows once the store answers.
TEST_F(LeaderboardPanel, AStoreThatDoesNotAnswerIsSaidAndTheListComesOnceItDoes) {
    for (const bool queries : {true, false}) {
        SCOPED_TRACE(queries ? "queries" : "whole store");
        store.setQueries(queries);
        put(account("c", 9, false));
        logIn("alice", 5);
        store.setFailAll(true);
        menu->onShowLeaderboardPanel();
        platform.settle();
        EXPECT_EQ(ownRow(), kStoreUnreachable);
        platform.advance(kl::LeaderboardPanel::kFirstRetrySeconds + 0.1);
        EXPECT_EQ(ownRow(), kStoreUnreachable) << "asked again, still no answer";
        store.setFailAll(false);
        platform.advance(2 * kl::LeaderboardPanel::kFirstRetrySeconds + 0.1);
        EXPECT_EQ(lines(),
                  (std::vector<std::string>{"1) c - 9 (Beginner)", "2) alice - 5 (Beginner)"}));
        EXPECT_EQ(ownRow(), "2) alice - 5 (Beginner)");
        menu->onHideLeaderboardPanel();
    }
}

}  // namespace
