// Two headless devices play each other through a real knightline-store, each played by a
// bot; the test compares the summaries they print.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/store_fixture.h"

namespace {

using nlohmann::json;

// Game seconds run this many times faster than real ones.
const std::string kSpeed = "20";

struct TwoDevices : StoreFixture {
    // The pair `--match-with` and enemy goes in front of the test's own options, and the base
    // fixture gets 60 real seconds as the limit, which at 20 times speed is 1200 game seconds.
    // This name hides the base's `device`, so the call has to be qualified.
    std::unique_ptr<DeviceProcess> device(const std::string& user, const std::string& enemy,
                                          std::vector<std::string> extra) {
        extra.insert(extra.begin(), {"--match-with", enemy});
        return StoreFixture::device(user, extra, kSpeed, 60);
    }
    // The counts are asserted first because the loop indexes both arrays by the length of the
    // first. A failed ASSERT leaves only this helper, not the test that called it.
    static void boardsAgree(const json& a, const json& b) {
        ASSERT_EQ(a["matches"].size(), b["matches"].size());
        for (std::size_t i = 0; i < a["matches"].size(); ++i) {
            EXPECT_EQ(a["matches"][i]["board"], b["matches"][i]["board"]) << "match " << i;
        }
    }
};

// The same through a store without streams: the devices poll each other once a second.
struct TwoDevicesPolling : TwoDevices {
    TwoDevicesPolling() { storeOptions = {"--no-streams"}; }
};

// Each bot list holds the moves of both matches in a row: the first two are for the first match,
// the next two for the rematch. Both devices are created before either summary is awaited, since
// each needs the other as its opponent.
TEST_F(TwoDevices, FoolsMateThenARematchToASecondResult) {
    auto white = device("alice", "bob", {"--bot", "list:f2f3,g2g4,f2f3,g2g4", "--rematch", "1"});
    auto black = device("bob", "alice",
                        {"--bot", "list:e7e5,d8h4,e7e5,d8h4", "--rematch", "1", "--chat", "Hello"});
    const json a = summaryOf(*white);
    const json b = summaryOf(*black);

    // "alice" sorts before "bob", which makes her side 1.
    EXPECT_EQ(a["side"], 1);
    EXPECT_EQ(b["side"], 2);
    // With an empty list the loop below would pass without checking anything.
    ASSERT_EQ(a["matches"].size(), 2u);
    for (const auto& m : a["matches"]) {
        EXPECT_EQ(m["result"], "lost");
        EXPECT_EQ(m["reason"], "Checkmate");
        // Piece placement from rank 8 down: the queen has left d8 (`rnb1kbnr`) and stands on h4
        // beside the pawn on g4 (`6Pq`), with the other moved pawns on e5 and f3.
        EXPECT_EQ(m["board"], "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR");
    }
    for (const auto& m : b["matches"]) {
        EXPECT_EQ(m["result"], "won");
        EXPECT_EQ(m["reason"], "Checkmate");
    }
    boardsAgree(a, b);
    EXPECT_EQ(a["coins"], 0);  // 200, then 100, and the second loss stops at 0
    // Two wins at 100 each on top of the starting 200.
    EXPECT_EQ(b["coins"], 400);
    EXPECT_EQ(a["phrases_seen"], 2);  // sent at each start, shown once a match
    // Counts the enemy's moves as they arrive, not the device's own: two black replies in each of
    // two matches.
    EXPECT_EQ(a["moves_applied"], 4);
}

TEST_F(TwoDevices, AFriendlyMatchWhoseOpponentVanishesIsWonWithoutCoins) {
    auto white = device("alice", "bob", {"--bot", "random", "--vanish-after", "1", "--friendly"});
    auto black = device("bob", "alice", {"--bot", "random", "--friendly"});
    const json a = summaryOf(*white);
    const json b = summaryOf(*black);
    // The vanished device never reaches an end of its match, so it has no result, while the one
    // left behind is told that it won.
    EXPECT_EQ(a["result"], "none");
    EXPECT_EQ(b["result"], "won");
    EXPECT_EQ(b["reason"], "Enemy left!");
    EXPECT_EQ(a["coins"], 200);
    EXPECT_EQ(b["coins"], 200);
    EXPECT_EQ(b["moves_applied"], 1);
}

// White never moves, so black's turn comes only when white's time is up: 90 game seconds, about
// 4.5 real ones at this speed and well inside the 60 second limit.
TEST_F(TwoDevices, ATimedOutTurnPassesWithoutAMoveAndLeavingLoses) {
    auto white = device("alice", "bob", {"--bot", "idle"});
    auto black = device("bob", "alice", {"--bot", "random", "--leave-after", "1"});
    const json a = summaryOf(*white);
    const json b = summaryOf(*black);
    EXPECT_EQ(a["moves_made"], 0);
    EXPECT_EQ(a["moves_applied"], 1);  // black moved after white's 90 seconds ran out
    EXPECT_EQ(b["moves_made"], 1);
    EXPECT_EQ(b["result"], "lost");
    EXPECT_EQ(b["reason"], "");
    // Leaving costs the same 100 as a mate: 200 becomes 100 here and 300 for the one who stayed.
    EXPECT_EQ(b["coins"], 100);
    EXPECT_EQ(a["result"], "won");
    EXPECT_EQ(a["reason"], "Enemy left!");
    EXPECT_EQ(a["coins"], 300);
    boardsAgree(a, b);
}

TEST_F(TwoDevicesPolling, FoolsMateEndsAlikeOnBothBoards) {
    auto white = device("alice", "bob", {"--bot", "list:f2f3,g2g4"});
    auto black = device("bob", "alice", {"--bot", "list:e7e5,d8h4"});
    const json a = summaryOf(*white);
    const json b = summaryOf(*black);
    EXPECT_EQ(a["result"], "lost");
    EXPECT_EQ(a["reason"], "Checkmate");
    EXPECT_EQ(b["result"], "won");
    EXPECT_EQ(b["reason"], "Checkmate");
    boardsAgree(a, b);
}

}  // namespace
