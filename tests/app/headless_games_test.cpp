// A headless device keeps its finished games in its profile's `games/`, as a window does:
// two devices play a fool's mate through a real store and each finds the PGN in its own
// profile.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/store_fixture.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> gamesOf(const fs::path& home, const std::string& profile) {
    std::vector<std::string> games;
    const fs::path folder = home / "data" / "knightline" / "profiles" / profile / "games";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        std::ifstream in(entry.path());
        std::ostringstream text;
        text << in.rdbuf();
        games.push_back(text.str());
    }
    return games;
}

struct HeadlessGames : StoreFixture {};

TEST_F(HeadlessGames, EachDeviceKeepsTheFinishedGameInItsProfile) {
    auto white =
        device("alice", {"--match-with", "bob", "--bot", "list:f2f3,g2g4", "--profile", "alice"},
               "20", 60);
    auto black = device(
        "bob", {"--match-with", "alice", "--bot", "list:e7e5,d8h4", "--profile", "bob"}, "20", 60);
    const auto a = summaryOf(*white);
    const auto b = summaryOf(*black);
    ASSERT_EQ(a["reason"], "Checkmate") << a.dump();
    for (const auto& [user, result] : {std::pair{"alice", "0-1"}, std::pair{"bob", "0-1"}}) {
        SCOPED_TRACE(user);
        const std::vector<std::string> games = gamesOf(dir / user, user);
        ASSERT_EQ(games.size(), 1u);
        EXPECT_NE(games[0].find("[White \"alice\"]"), std::string::npos) << games[0];
        EXPECT_NE(games[0].find("[Black \"bob\"]"), std::string::npos);
        EXPECT_NE(games[0].find("Qh4#"), std::string::npos);
        EXPECT_NE(games[0].find(result), std::string::npos);
    }
}

}  // namespace
