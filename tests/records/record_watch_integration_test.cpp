// Watches through the curl client: against a scripted event stream on loopback, and
// against the real knightline-store on an ephemeral port. The real store's run once it
// streams; a store that answers a streamed GET with a plain value skips them.

#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/curl_http_client.h"
#include "records/http_record_store.h"
#include "records/record_json.h"
#include "tests/platform/drain_until.h"
#include "tests/platform/stream_server.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"

using namespace kl;

namespace {

// One device: its own client and store, watching or writing through them.
struct Device {
    MainQueue queue;
    CurlHttpClient http{queue};
    RealClock clock;
    HttpRecordStore store{http, queue, clock};
};

User userWith(int coins) {
    User u{};
    u.Username = "ann";
    u.Coins = coins;
    return u;
}

std::string wholePut(const User& record) {
    return "event: put\ndata: {\"path\":\"/\",\"data\":" + toJson(record) + "}\n\n";
}

// The watch's whole path over real sockets: the stream's events applied, its loss noticed
// and a new stream taken up from its first value.
TEST(ScriptedStreamWatch, PutsPatchesAndAReconnectThroughTheCurlClient) {
    StreamServer server;
    Device device;
    std::vector<int> seen;
    std::vector<WatchState> states;
    RecordWatch watch = device.store.watchUser(
        server.url("/users/"), "ann", [&](User u) { seen.push_back(u.Coins); }, {},
        [&](WatchState s) { states.push_back(s); });
    ASSERT_TRUE(drainUntil(device.queue, [&] { return server.streamsOpen() == 1; }));
    server.send(wholePut(userWith(1)));
    server.send("event: patch\ndata: {\"path\":\"/\",\"data\":{\"Coins\":2}}\n\n");
    ASSERT_TRUE(drainUntil(device.queue, [&] { return seen.size() == 2; }));
    EXPECT_EQ(seen, (std::vector{1, 2}));
    EXPECT_EQ(watch.state(), WatchState::Watching);

    server.closeStreams();
    ASSERT_TRUE(drainUntil(device.queue, [&] { return watch.state() == WatchState::NotWatching; }));
    ASSERT_TRUE(drainUntil(device.queue, [&] { return server.streamsOpen() == 1; }));
    server.send(wholePut(userWith(3)));
    ASSERT_TRUE(drainUntil(device.queue, [&] { return seen.size() == 3; }));
    EXPECT_EQ(seen.back(), 3);
    EXPECT_EQ(states,
              (std::vector{WatchState::Watching, WatchState::NotWatching, WatchState::Watching}));

    watch.end();
    ASSERT_TRUE(drainUntil(device.queue, [&] { return server.closedByClient() == 1; }));
}

class RealStoreWatch : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kl::testing::binPath("knightline-store")))
            << "knightline-store is not built";
    }
    // False (with the reason) when the store does not start, e.g. an option it lacks.
    bool startStore(const std::vector<std::string>& extra, std::string& error) {
        auto started = kl::testing::startStore(dir.path() / "store.db", extra);
        if (!started) {
            error = started.error();
            return false;
        }
        server.emplace(std::move(*started));
        base = server->baseUrl + "users/";
        return true;
    }
    RecordWatch watchAnn(Device& device) {
        return device.store.watchUser(
            base, "ann", [this](User u) { seen.push_back(u.Coins); },
            [this](ReadResult r) { seen.push_back(r == ReadResult::Missing ? -1 : -2); },
            [this](WatchState s) { states.push_back(s); });
    }

    kl::testing::ScratchDirectory dir{"kl-watch-test"};
    std::optional<kl::testing::StoreServer> server;
    std::string base;
    // Coins of each value delivered; -1 for Missing, -2 for Failed.
    std::vector<int> seen;
    std::vector<WatchState> states;
};

TEST_F(RealStoreWatch, ChangesArriveAsTheyAreMadeAndAKilledStoreLosesTheWatch) {
    std::string error;
    ASSERT_TRUE(startStore({}, error)) << error;
    Device watcher;
    Device writer;
    RecordWatch watch = watchAnn(watcher);
    ASSERT_TRUE(drainUntil(watcher.queue, [&] { return !seen.empty(); }));
    if (watch.state() == WatchState::NotWatching) {
        GTEST_SKIP() << "the store answers a streamed GET with a plain value: no streams yet";
    }
    EXPECT_EQ(seen, std::vector{-1});

    writer.store.write(base, "ann", userWith(1));
    ASSERT_TRUE(drainUntil(watcher.queue, [&] {
        writer.queue.drain(writer.clock.now());
        return seen.back() == 1;
    }));
    writer.store.write(base, "ann", userWith(2));
    writer.store.remove(base, "ann");
    ASSERT_TRUE(drainUntil(watcher.queue, [&] {
        writer.queue.drain(writer.clock.now());
        return seen.back() == -1;
    }));
    // The 2 may be passed over: a store gives a slow reader the newest value of a record.
    if (seen.size() == 3) {
        EXPECT_EQ(seen, (std::vector{-1, 1, -1}));
    } else {
        EXPECT_EQ(seen, (std::vector{-1, 1, 2, -1}));
    }
    EXPECT_EQ(watch.state(), WatchState::Watching);

    server->process.kill(SIGKILL);
    ASSERT_TRUE(
        drainUntil(watcher.queue, [&] { return watch.state() == WatchState::NotWatching; }));
    EXPECT_EQ(states, (std::vector{WatchState::Watching, WatchState::NotWatching}));
}

TEST_F(RealStoreWatch, AStoreWithoutStreamsGivesThePlainValueAndNotWatching) {
    std::string error;
    if (!startStore({"--no-streams"}, error)) {
        GTEST_SKIP() << "the store has no --no-streams yet: " << error;
    }
    Device device;
    bool written = false;
    device.store.writeIf(base, "ann", userWith(5), {}, [&](WriteAnswer) { written = true; });
    ASSERT_TRUE(drainUntil(device.queue, [&] { return written; }));
    RecordWatch watch = watchAnn(device);
    ASSERT_TRUE(drainUntil(device.queue, [&] { return !seen.empty(); }));
    EXPECT_EQ(seen, std::vector{5});
    EXPECT_EQ(watch.state(), WatchState::NotWatching);
    EXPECT_TRUE(states.empty());
}

}  // namespace
