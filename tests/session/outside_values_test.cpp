// Values that come from outside (records, other devices) and the limits they are held to.

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "session/coins.h"
#include "session/game_store_choice.h"

using namespace kl;

namespace {

// The sum is clamped to the range of int instead of overflowing: INT_MAX - 50 plus 100 would pass
// the top by 50 and stays at INT_MAX. The last two rows start at one end and move inward, where
// nothing is clamped: INT_MIN plus INT_MAX is exactly -1.
TEST(Coins, AddingSaturatesAtBothEndsOfTheRange) {
    struct Row {
        int balance, change, expected;
    };
    for (Row row : {Row{200, 100, 300}, Row{50, -100, -50}, Row{INT_MAX, 100, INT_MAX},
                    Row{INT_MAX - 50, 100, INT_MAX}, Row{INT_MIN, -100, INT_MIN},
                    Row{INT_MIN + 50, -100, INT_MIN}, Row{INT_MAX, -100, INT_MAX - 100},
                    Row{INT_MIN, INT_MAX, -1}}) {
        EXPECT_EQ(addCoins(row.balance, row.change), row.expected)
            << row.balance << " + " << row.change;
    }
}

TEST(GameStoreChoice, ARecordsGameStoreIsTakenOnlyWhenItIsAConfiguredOne) {
    const std::vector<std::string> stores = {"http://127.0.0.1:8787/games1/",
                                             "http://127.0.0.1:8787/games2/"};
    const std::string chosen = "http://127.0.0.1:8787/games1/";
    struct Row {
        std::optional<std::string> link;
        std::string expected;
    };
    // A link may spell a configured store differently: the second row has an upper-case scheme,
    // localhost and no closing slash, yet the answer is the configured spelling. Another port,
    // host or path, or a path below a store, gives chosen instead.
    const Row rows[] = {
        {"http://127.0.0.1:8787/games2/", "http://127.0.0.1:8787/games2/"},
        {"HTTP://localhost:8787/games2", "http://127.0.0.1:8787/games2/"},
        {"http://127.0.0.1:9999/games2/", chosen},  // a listener of someone else
        {"http://evil.example/games2/", chosen},
        {"http://127.0.0.1:8787/users/", chosen},
        {"http://127.0.0.1:8787/games2/x/", chosen},
        {"not an address", chosen},
        {"", chosen},
        {std::nullopt, chosen},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(trustedGameStore(row.link, stores, chosen), row.expected)
            << row.link.value_or("<none>");
    }
}

}  // namespace
