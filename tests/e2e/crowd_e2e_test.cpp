// Many players at once among many accounts: new players pressing Play at about the same
// moment each meet a player who meets them, names at the very end of a large store still
// pair, and a store that answers no queries still pairs. The accounts are seeded straight
// into the store in one write; the players register as new ones do.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/store_fixture.h"

namespace {

using nlohmann::json;

struct Crowd : StoreFixture {
    Crowd() { storeOptions = {"--max-body", std::to_string(64 * 1024 * 1024)}; }

    // `count` accounts nobody plays, offline and not looking, coins over every band.
    void seedAccounts(int count) {
        std::string body = "{";
        for (int i = 0; i < count; ++i) {
            const std::string name = "acct" + std::to_string(1000000 + i);
            const json record = {{"Username", name},
                                 {"enemyUsername", "default1"},
                                 {"GameCode", ""},
                                 {"isInGame", false},
                                 {"Password", "pw"},
                                 {"isLookingForGame", false},
                                 {"Coins", (i * 7919) % 5000},
                                 {"isOnline", false},
                                 {"CurrentGameLink", ""}};
            if (i > 0) {
                body += ',';
            }
            body += json(name).dump() + ":" + record.dump();
        }
        body += '}';
        kl::store::testing::Connection c(store->port);
        ASSERT_TRUE(c.open());
        // One write of the whole store, as an operator imports an export: the store lays it
        // out one document per account and indexes it, which under the sanitizers takes a while.
        ASSERT_TRUE(c.send(kl::store::testing::requestText("PUT", "/users.json", body)));
        ASSERT_EQ(c.receive(std::chrono::seconds(180)).status, 200u);
    }

    // A new player with an idle bot, ended after `timeout` real seconds, well after meeting
    // (at five times the speed every 5 s tick is 1 s).
    std::unique_ptr<DeviceProcess> player(const std::string& name, double timeout = 20) {
        return StoreFixture::device(
            name, {"--register", "pass-" + name + "-1", "--bot", "idle", "--on-exit", "stay"}, "5",
            timeout);
    }

    // Each player's first opponent, from the summaries.
    static std::map<std::string, std::string> opponents(
        std::vector<std::unique_ptr<DeviceProcess>>& devices) {
        std::map<std::string, std::string> out;
        for (auto& d : devices) {
            const json s = summaryOf(*d);
            if (s.contains("matches") && !s["matches"].empty()) {
                out[s["name"]] = s["matches"][0]["enemy"];
            } else if (s.contains("name")) {
                out[s["name"]] = "";
            }
        }
        return out;
    }

    static void expectAllPairedWithEachOther(const std::map<std::string, std::string>& met,
                                             std::size_t players) {
        ASSERT_EQ(met.size(), players);
        for (const auto& [name, enemy] : met) {
            EXPECT_FALSE(enemy.empty()) << name << " was never paired";
            if (!enemy.empty()) {
                const auto back = met.find(enemy);
                ASSERT_NE(back, met.end()) << name << " met " << enemy << ", who is no player";
                EXPECT_EQ(back->second, name)
                    << name << " met " << enemy << ", who met " << back->second;
            }
        }
    }
};

TEST_F(Crowd, TwentyNewPlayersAmongTenThousandAccountsEachMeetOneWhoMeetsThem) {
    seedAccounts(10000);
    std::vector<std::unique_ptr<DeviceProcess>> devices;
    for (int i = 0; i < 20; ++i) {
        devices.push_back(player("crowd" + std::to_string(10 + i)));
    }
    expectAllPairedWithEachOther(opponents(devices), 20);
}

TEST_F(Crowd, TheTwoNamesThatSortLastAmongAHundredThousandPair) {
    seedAccounts(100000);
    std::vector<std::unique_ptr<DeviceProcess>> devices;
    devices.push_back(player("zzzzy"));
    devices.push_back(player("zzzzz"));
    expectAllPairedWithEachOther(opponents(devices), 2);
}

struct CrowdWithoutQueries : Crowd {
    CrowdWithoutQueries() { storeOptions.push_back("--no-queries"); }
};

TEST_F(CrowdWithoutQueries, PlayersStillPairThroughTheWholeStore) {
    seedAccounts(2000);
    std::vector<std::unique_ptr<DeviceProcess>> devices;
    for (const char* name : {"nia", "ole", "pam", "quin"}) {
        devices.push_back(player(name));
    }
    expectAllPairedWithEachOther(opponents(devices), 4);
}

}  // namespace
