// Two headless devices whose bots play with the engine (`--bot engine:2`) through a real
// knightline-store, until one of them is checkmated.

#include <gtest/gtest.h>

#include "tests/e2e/store_fixture.h"

namespace {

using nlohmann::json;

struct EngineDevices : StoreFixture {};

TEST_F(EngineDevices, TwoEnginesPlayAGameToItsEnd) {
    // Game seconds run 30 times faster than real ones; a game that lasts longer than the
    // devices' time is judged by what they played so far.
    const std::vector<std::string> common = {"--bot", "engine:2", "--friendly"};
    auto extra = [&common](const std::string& enemy) {
        std::vector<std::string> args = {"--match-with", enemy};
        args.insert(args.end(), common.begin(), common.end());
        return args;
    };
    auto white = device("alice", extra("bob"), "30", 80);
    auto black = device("bob", extra("alice"), "30", 80);
    const json a = summaryOf(*white);
    const json b = summaryOf(*black);
    ASSERT_EQ(a["matches"].size(), 1u);
    ASSERT_EQ(b["matches"].size(), 1u);
    EXPECT_EQ(a["matches"][0]["board"], b["matches"][0]["board"]);
    EXPECT_EQ(a["moves_made"], b["moves_applied"]);
    EXPECT_EQ(b["moves_made"], a["moves_applied"]);
    EXPECT_GT(a["moves_made"].get<int>(), 0);
    ASSERT_NE(a["result"], "none") << "no result within the time: " << a.dump();
    EXPECT_EQ(a["reason"], "Checkmate");
    EXPECT_EQ(b["reason"], "Checkmate");
    EXPECT_NE(a["result"], b["result"]) << "one won, the other lost";
}

}  // namespace

namespace {

TEST_F(EngineDevices, ALevelOutsideOneToEightIsAUsageError) {
    for (const char* bot : {"engine:0", "engine:9", "engine:", "engine:3x"}) {
        auto d = device("carol", {"--match-with", "dave", "--bot", bot}, "1", 10);
        EXPECT_FALSE(d->summary(std::chrono::seconds(20)));
        EXPECT_EQ(d->exitCode(), 2) << bot << ": " << d->output();
    }
}

}  // namespace
