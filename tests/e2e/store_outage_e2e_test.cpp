// Two devices play at real speed while their store goes away mid-match and comes back on
// the same port: what either wrote meanwhile still arrives, and both end agreeing.

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/store_fixture.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

struct StoreOutage : StoreFixture {
    // Fool's mate at real speed: the outage falls among its four moves and hand-overs.
    void playFoolsMate() {
        white = StoreFixture::device("alice", {"--match-with", "bob", "--bot", "list:f2f3,g2g4"},
                                     "1", 50);
        black = StoreFixture::device("bob", {"--match-with", "alice", "--bot", "list:e7e5,d8h4"},
                                     "1", 50);
    }
    void restartOnTheSamePort() {
        const unsigned short port = store->port;
        const std::string url = store->baseUrl;
        std::vector<std::string> args = {"--listen", "127.0.0.1",
                                         "--port",   std::to_string(port),
                                         "--db",     (dir / "store.db").string()};
        args.insert(args.end(), storeOptions.begin(), storeOptions.end());
        auto child = kl::testing::ChildProcess::start("knightline-store", args);
        ASSERT_TRUE(child) << child.error();
        const auto line = child->readLine(20s);
        ASSERT_TRUE(line && line->starts_with("listening on ")) << line.value_or("no line");
        store = std::make_unique<kl::testing::StoreServer>(
            kl::testing::StoreServer{std::move(*child), port, url});
    }
    void bothEndOnTheSameMate() {
        const json a = summaryOf(*white);
        const json b = summaryOf(*black);
        EXPECT_EQ(a["result"], "lost") << a.dump();
        EXPECT_EQ(a["reason"], "Checkmate");
        EXPECT_EQ(b["result"], "won") << b.dump();
        EXPECT_EQ(b["reason"], "Checkmate");
        ASSERT_EQ(a["matches"].size(), 1u) << a.dump();
        ASSERT_EQ(b["matches"].size(), 1u) << b.dump();
        EXPECT_EQ(a["matches"][0]["board"], "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR");
        EXPECT_EQ(a["matches"][0]["board"], b["matches"][0]["board"]) << b.dump();
        EXPECT_EQ(a["moves_applied"], 2);
        EXPECT_EQ(b["moves_applied"], 2);
        EXPECT_EQ(a["coins"], 100);
        EXPECT_EQ(b["coins"], 300) << b.dump();
    }

    std::unique_ptr<DeviceProcess> white, black;
};

TEST_F(StoreOutage, AStoreKilledMidMatchAndRestartedLosesNothing) {
    playFoolsMate();
    std::this_thread::sleep_for(5s);
    store->process.kill(SIGKILL);
    std::this_thread::sleep_for(4s);
    restartOnTheSamePort();
    bothEndOnTheSameMate();
}

// Stopped, the store refuses every connection until it is back.
TEST_F(StoreOutage, AStoreRefusingConnectionsForAWhileLosesNothing) {
    playFoolsMate();
    std::this_thread::sleep_for(4s);
    store->process.kill(SIGTERM);
    ASSERT_TRUE(store->process.wait(10s));
    std::this_thread::sleep_for(3s);
    restartOnTheSamePort();
    bothEndOnTheSameMate();
}

// The same with a store that does not stream: the devices poll.
struct StoreOutagePolled : StoreOutage {
    StoreOutagePolled() { storeOptions = {"--no-streams"}; }
};

TEST_F(StoreOutagePolled, AStoreKilledMidMatchAndRestartedLosesNothing) {
    playFoolsMate();
    std::this_thread::sleep_for(5s);
    store->process.kill(SIGKILL);
    std::this_thread::sleep_for(4s);
    restartOnTheSamePort();
    bothEndOnTheSameMate();
}

}  // namespace
