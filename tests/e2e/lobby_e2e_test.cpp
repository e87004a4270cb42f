// Devices that start as players do: register or log in, press Play, meet through the whole
// account store, play, and come back to the menu; a real knightline-store between them.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/store_fixture.h"

namespace {

using nlohmann::json;

struct Lobby : StoreFixture {
    std::unique_ptr<DeviceProcess> device(const std::string& user, std::vector<std::string> extra,
                                          double timeout = 60) {
        return StoreFixture::device(user, std::move(extra), "10", timeout);
    }
    // An account as an older device may have left it, its password kept in the clear.
    void seedAccount(const std::string& name, int coins, const std::string& password) {
        kl::store::testing::Connection c(store->port);
        ASSERT_TRUE(c.open());
        const json record = {
            {"Username", name},  {"enemyUsername", "default1"}, {"GameCode", "0"},
            {"isInGame", false}, {"Password", password},        {"isLookingForGame", false},
            {"Coins", coins},    {"isOnline", false},           {"CurrentGameLink", ""}};
        EXPECT_EQ(c.request("PUT", "/users/" + name + ".json", record.dump()).status, 200u);
    }
    // Two new players register, meet and play the fool's mate: amy loses to ben.
    std::pair<json, json> foolsMateOfNewPlayers() {
        auto white = device(
            "amy", {"--register", "amy-pass-1", "--bot", "list:f2f3,g2g4", "--on-exit", "leave"});
        auto black = device(
            "ben", {"--register", "ben-pass-2", "--bot", "list:e7e5,d8h4", "--on-exit", "leave"});
        json a = summaryOf(*white);
        json b = summaryOf(*black);
        EXPECT_EQ(a["matches"].size(), 1u) << a.dump();
        EXPECT_EQ(a.value("/matches/0/enemy"_json_pointer, ""), "ben");
        EXPECT_EQ(a["result"], "lost");
        EXPECT_EQ(b["result"], "won");
        EXPECT_EQ(a["reason"], "Checkmate");
        EXPECT_EQ(a["coins"], 100);
        EXPECT_EQ(b["coins"], 300);
        return {std::move(a), std::move(b)};
    }
};

TEST_F(Lobby, NewPlayersRegisterMeetPlayAndComeBackLoggedIn) {
    const auto [a, b] = foolsMateOfNewPlayers();
    const json ranked = json::array({"1) ben - 300 (Beginner)", "2) amy - 100 (Beginner)"});
    EXPECT_EQ(a["leaderboard"], ranked);
    EXPECT_EQ(b["leaderboard"], ranked);

    // The next start of each logs in by itself with the remembered login.
    auto again = device("amy", {"--on-exit", "stay"}, 8);
    const json next = summaryOf(*again);
    EXPECT_EQ(next["menu"], true);
    EXPECT_EQ(next["coins"], 100);
}

// A device killed mid-match (nothing written at its end) pays the loss at its next start,
// once; the other player has won it meanwhile.
TEST_F(Lobby, ADeviceKilledMidMatchPaysTheLossAtItsNextStartOnce) {
    auto killed = device("amy", {"--register", "amy-pass-1", "--bot", "idle"}, 60);
    auto winner = device("ben", {"--register", "ben-pass-2", "--bot", "idle"}, 12);
    // Paired within a second or two of real time; still playing when killed.
    EXPECT_FALSE(killed->summary(std::chrono::seconds(4))) << "killed mid-match";
    const json b = summaryOf(*winner);
    ASSERT_EQ(b["matches"].size(), 1u) << b.dump();
    EXPECT_EQ(b["matches"][0]["enemy"], "amy");
    EXPECT_EQ(b["result"], "won");
    EXPECT_EQ(b["coins"], 300);

    for (const int start : {1, 2}) {
        SCOPED_TRACE(start);
        auto again = device("amy", {"--on-exit", "stay"}, 5);
        const json next = summaryOf(*again);
        EXPECT_EQ(next["menu"], true);
        EXPECT_EQ(next["coins"], 100) << "charged at the first start only";
    }
}

TEST_F(Lobby, AFriendlyCodePairsFarApartCoinsAndChangesNone) {
    seedAccount("rich", 5000, "old-clear-text");
    auto white = device("ben", {"--register", "ben-pass-2", "--code", "Chess Club", "--bot",
                                "list:f2f3,g2g4", "--on-exit", "stay"});
    auto black = device("rich", {"--password", "old-clear-text", "--code", "Chess Club", "--bot",
                                 "list:e7e5,d8h4", "--on-exit", "stay"});
    const json a = summaryOf(*white);
    const json b = summaryOf(*black);
    EXPECT_EQ(a["result"], "lost");
    EXPECT_EQ(b["result"], "won");
    EXPECT_EQ(a["coins"], 200);
    EXPECT_EQ(b["coins"], 5000);
}

TEST_F(Lobby, CodesOfOtherLetterCaseAndNeighbouringBandsNeverPair) {
    seedAccount("low", 999, "pw-low");
    seedAccount("high", 1000, "pw-high");
    auto upper = device("cat", {"--register", "cat-pass-1", "--code", "Lobby"}, 15);
    auto lower = device("dog", {"--register", "dog-pass-2", "--code", "lobby"}, 15);
    auto low = device("low", {"--password", "pw-low"}, 15);
    auto high = device("high", {"--password", "pw-high"}, 15);
    for (auto* d : {upper.get(), lower.get(), low.get(), high.get()}) {
        const json s = summaryOf(*d);
        EXPECT_EQ(s["menu"], true) << s.dump();
        EXPECT_TRUE(s["matches"].empty()) << s.dump();
    }
}

// The store as the packaged service runs it: each account's records are written only by the
// device holding its owner key, and nobody else reads its password hash.
struct OwnedLobby : Lobby {
    OwnedLobby() { storeOptions = {"--owners", KL_SOURCE_DIR "/packaging/owners.json"}; }
};

TEST_F(OwnedLobby, PlayersRegisterMeetPlayAndComeBackWhileOthersCanChangeNothing) {
    foolsMateOfNewPlayers();
    // Both registered their keys: the store keeps a verifier of each beside its database,
    // under the name in hex.
    std::ifstream verifiers(dir / "store.db.owners");
    const std::string kept{std::istreambuf_iterator<char>(verifiers), {}};
    EXPECT_NE(kept.find("+ 616d79 "), std::string::npos) << kept;
    EXPECT_NE(kept.find("+ 62656e "), std::string::npos) << kept;

    // A client without the key reads no password hash and changes nobody's account.
    kl::store::testing::Connection c(store->port);
    ASSERT_TRUE(c.open());
    const auto read = c.request("GET", "/users/ben.json");
    ASSERT_EQ(read.status, 200u);
    EXPECT_EQ(read.body.find("argon2id"), std::string::npos) << read.body;
    EXPECT_EQ(c.request("PUT", "/users/ben/Coins.json", "100000").status, 403u);
    EXPECT_EQ(c.request("DELETE", "/users/amy.json").status, 403u);

    // The next start logs in by itself with the remembered login, its owner key with it.
    auto again = device("amy", {"--on-exit", "stay"}, 8);
    const json next = summaryOf(*again);
    EXPECT_EQ(next["menu"], true) << next.dump();
    EXPECT_EQ(next["coins"], 100);
    // And on a new device the password derives the key again.
    std::filesystem::remove_all(dir / "ben");
    auto elsewhere = device("ben", {"--password", "ben-pass-2", "--on-exit", "stay"}, 8);
    const json moved = summaryOf(*elsewhere);
    EXPECT_EQ(moved["menu"], true) << moved.dump();
    EXPECT_EQ(moved["coins"], 300);
}

// The attacks that used to end a live match as a double win: a third party deleting a
// player's match record again and again, and marking the waiting player lost. On an owned
// store each is refused and the match goes on with nobody declared gone.
TEST_F(OwnedLobby, AThirdPartyCanNeitherDeleteNorLoseAPlayersMatch) {
    auto amy = device("amy", {"--register", "amy-pass-1", "--bot", "idle"}, 14);
    auto ben = device("ben", {"--register", "ben-pass-2", "--bot", "idle"}, 14);
    kl::store::testing::Connection c(store->port);
    ASSERT_TRUE(c.open());
    // The game store both play in, as the account records name it.
    std::string games;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (games.empty() && std::chrono::steady_clock::now() < until) {
        const auto record = json::parse(c.request("GET", "/users/amy.json").body, nullptr, false);
        if (record.is_object() && record.value("isInGame", false) &&
            !record.value("CurrentGameLink", "").empty()) {
            const std::string link = record["CurrentGameLink"];
            games = link.substr(link.find('/', link.find("//") + 2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(games.empty()) << "never paired";
    std::this_thread::sleep_for(std::chrono::seconds(1));  // both match records written

    int refused = 0;
    int attacks = 0;
    for (int round = 0; round < 40; ++round) {
        for (const char* name : {"amy", "ben"}) {
            const std::string target = games + name + ".json";
            ++attacks;
            refused += c.request("DELETE", target).status == 403u ? 1 : 0;
            auto record = json::parse(c.request("GET", target).body, nullptr, false);
            if (record.is_object()) {
                record["iLostNow"] = true;
                ++attacks;
                refused += c.request("PUT", target, record.dump()).status == 403u ? 1 : 0;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(refused, attacks);
    for (auto* d : {amy.get(), ben.get()}) {
        const json s = summaryOf(*d);
        ASSERT_EQ(s["matches"].size(), 1u) << s.dump();
        EXPECT_NE(s["result"], "won") << s.dump();
        EXPECT_NE(s["reason"], "Enemy left!") << s.dump();
    }
}

}  // namespace
