/*
 * Runs the record store client against a real knightline-store process over loopback HTTP.
 * StoreProcess starts one server for the suite, and each test on it gets a StoreClient with a base
 * address made from the test's name. The client's calls are asynchronous: answers arrive through a
 * MainQueue, so the read helpers drain that queue until a callback has run and then return a plain
 * value. Plain writes report nothing back, which is why tests poll with reads until the effect
 * shows. One test goes without a server and checks what a refused connection gives.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/curl_http_client.h"
#include "records/http_record_store.h"
#include "records/record_json.h"
#include "tests/platform/drain_until.h"
#include "tests/records/record_printers.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"

using namespace kl;

namespace {

// knightline-store on an ephemeral loopback port with a fresh database, for one suite.
struct StoreProcess {
    // Returns null and fills `error` when the server cannot be started; on success `error` is left
    // alone.
    static std::unique_ptr<StoreProcess> start(std::string& error) {
        auto process = std::make_unique<StoreProcess>();
        process->dir = std::make_unique<kl::testing::ScratchDirectory>("kl-store-test");
        auto started = kl::testing::startStore(process->dir->path() / "store.db");
        if (!started) {
            error = started.error();
            return nullptr;
        }
        process->server.emplace(std::move(*started));
        return process;
    }
    // Ends in '/'.
    const std::string& url() const { return server->baseUrl; }

    // Declared before `server` so that it is destroyed after it: the directory holds the server's
    // database file.
    std::unique_ptr<kl::testing::ScratchDirectory> dir;
    std::optional<kl::testing::StoreServer> server;
};

class StoreClient {
  public:
    explicit StoreClient(const std::string& base) : base_(base) {}

    struct Read {
        bool answered = false;
        std::optional<User> record;
        // Set in place of `record`, to tell a missing record from a failed read.
        std::optional<ReadResult> noRecord;
        std::thread::id thread;
    };
    Read readUser(const std::string& name) {
        // Shared with both callbacks, so an answer that comes after this function has returned
        // still writes to live memory.
        auto r = std::make_shared<Read>();
        store_.readUser(
            base_, name,
            [r](User u) {
                r->record = u;
                r->answered = true;
                r->thread = std::this_thread::get_id();
            },
            [r](ReadResult x) {
                r->noRecord = x;
                r->answered = true;
                r->thread = std::this_thread::get_id();
            });
        drainUntil(queue_, [&] { return r->answered; });
        return *r;
    }
    // The match record at `base`, or none when there is none or the read failed.
    std::optional<GameUser> readGameUser(const std::string& base, const std::string& name) {
        std::optional<GameUser> record;
        bool answered = false;
        store_.readGameUser(
            base, name,
            [&](GameUser g) {
                record = std::move(g);
                answered = true;
            },
            [&](ReadResult) { answered = true; });
        drainUntil(queue_, [&] { return answered; });
        return record;
    }
    // An empty tree is the text "null", so it differs from no value, which means that the read
    // failed.
    std::optional<std::string> readTree() {
        std::optional<std::string> tree;
        bool answered = false;
        store_.readTree(
            base_,
            [&](std::string t) {
                tree = std::move(t);
                answered = true;
            },
            [&] { answered = true; });
        drainUntil(queue_, [&] { return answered; });
        return tree;
    }
    // Writes are not answered: wait until a read sees `done`.
    bool eventually(const std::function<bool()>& done) {
        RealClock clock;
        while (!done()) {
            if (clock.now() > 10.0) {
                return false;
            }
            // Runs callbacks that have arrived; without it a condition that waits for a counter or
            // an answer would never come true.
            queue_.drain(clock.now());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    RecordStore& store() { return store_; }
    std::size_t connectionsOpened() const { return http_.connectionsOpened(); }
    const std::string& base() const { return base_; }

  private:
    std::string base_;
    // The order matters: the HTTP client is built on the queue, and the store on the client, queue
    // and clock, so each outlives what uses it.
    MainQueue queue_;
    CurlHttpClient http_{queue_};
    RealClock clock_;
    HttpRecordStore store_{http_, queue_, clock_};
};

User userNamed(const std::string& name, int coins) {
    User u{};
    u.Username = name;
    u.enemyUsername = "default1";
    u.GameCode = "";
    u.Password = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA";
    u.Coins = coins;
    u.isOnline = true;
    u.CurrentGameLink = "http://127.0.0.1:8787/games1/";
    return u;
}

class RealStore : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Leaves quietly here, because SetUp reports the missing binary as a failure of each test,
        // with its path.
        if (!std::filesystem::exists(kl::testing::binPath("knightline-store"))) {
            return;
        }
        std::string error;
        server_ = StoreProcess::start(error);
        if (!server_) {
            startError_ = error;
        }
    }
    // Drops the server at the end of the suite instead of leaving it to static destruction at
    // program exit.
    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(std::filesystem::exists(kl::testing::binPath("knightline-store")))
            << kl::testing::binPath("knightline-store") << " is not built";
        ASSERT_TRUE(server_) << "knightline-store did not start: " << startError_;
        // A base of its own per test, so tests do not see each other's records.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        client_ = std::make_unique<StoreClient>(server_->url() + "t_" + name + "/");
    }

    StoreClient& client() { return *client_; }

    static inline std::unique_ptr<StoreProcess> server_;
    static inline std::string startError_;
    std::unique_ptr<StoreClient> client_;
};

TEST_F(RealStore, WriteReadTreeAndDelete) {
    StoreClient& c = client();
    const User alice = userNamed("alice", 200);
    c.store().write(c.base(), "alice", alice);
    ASSERT_TRUE(c.eventually([&] { return c.readUser("alice").record.has_value(); }));
    EXPECT_EQ(c.readUser("alice").record, alice);
    // The store keeps the text compact and in member order.
    EXPECT_EQ(c.readTree(), "{\"alice\":" + toJson(alice) + "}");

    GameUser move{};
    move.Username = "alice";
    move.CurrentPieceId = 12;
    move.FinalMoveRow = 5;
    move.FinalMoveColumn = 3;
    // A game store beside the account store, as the app's configuration lays them out.
    const std::string games = c.base().substr(0, c.base().size() - 1) + "_games/";
    c.store().write(games, "alice", move);
    std::optional<GameUser> readMove;
    ASSERT_TRUE(c.eventually([&] {
        readMove = c.readGameUser(games, "alice");
        return readMove.has_value();
    }));
    EXPECT_EQ(readMove, move);

    c.store().remove(c.base(), "alice");
    // Waits for Missing in particular, so a read that merely failed does not pass for a deletion.
    ASSERT_TRUE(c.eventually([&] { return c.readUser("alice").noRecord == ReadResult::Missing; }));
    EXPECT_EQ(c.readTree(), "null");
}

TEST_F(RealStore, MissingRecordCallsNoSuccess) {
    StoreClient::Read r = client().readUser("nobody");
    EXPECT_FALSE(r.record.has_value());
    EXPECT_EQ(r.noRecord, ReadResult::Missing);
    EXPECT_EQ(client().readTree(), "null");
}

TEST_F(RealStore, OddNamesRoundTripAsOneKeyEach) {
    StoreClient& c = client();
    const std::vector<std::string> names = {
        "a b/c.d%e", "Zo\xC3\xAB",
        "..",        ".",
        "a.json",    "%2F",
        "q?x#y&z=1", "abcdefghijklmnopqrstuvwxyz0123"};  // the last is 30 characters
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Coins holds the index, so the loop at the end can tell whether each name gave back its
        // own record.
        c.store().write(c.base(), names[i], userNamed(names[i], static_cast<int>(i)));
    }
    std::set<std::string> keys;
    ASSERT_TRUE(c.eventually([&] {
        keys.clear();
        auto tree = c.readTree();
        // Parses without exceptions: bad text gives a discarded value, which is not an object, so
        // the poll just tries again.
        auto parsed = nlohmann::json::parse(tree.value_or("null"), nullptr, false);
        if (parsed.is_object()) {
            for (const auto& [key, value] : parsed.items()) {
                keys.insert(key);
            }
        }
        // At least as many, not exactly as many: a name split into two keys would add extras, and
        // the comparison below then shows them. Names merged into one key would keep the count
        // under eight until the wait runs out.
        return keys.size() >= names.size();
    }));
    EXPECT_EQ(keys, std::set<std::string>(names.begin(), names.end()));
    for (std::size_t i = 0; i < names.size(); ++i) {
        StoreClient::Read r = c.readUser(names[i]);
        ASSERT_TRUE(r.record.has_value()) << names[i];
        EXPECT_EQ(r.record->Username, names[i]);
        EXPECT_EQ(r.record->Coins, static_cast<int>(i));
    }
}

// A burst as a match makes it: the own match record written again and again, other
// records and reads beside it. The store ends with the last write of each address, and
// everything went over a few kept-alive connections.
TEST_F(RealStore, WritesOfOneRecordLandInOrderOverKeptAliveConnections) {
    StoreClient& c = client();
    // Cuts the final slash before adding the suffix: `t_Name/` gives `t_Name_games/`, a sibling
    // tree, so match records do not show up among the accounts.
    const std::string games = c.base().substr(0, c.base().size() - 1) + "_games/";
    // RoundTimer carries the number of the write, so a read shows which one the store holds.
    auto tick = [](int i) {
        GameUser g{};
        g.Username = "bob";
        g.isMyTurn = i % 2 == 0;
        g.RoundTimer = i;
        return g;
    };
    constexpr int rounds = 60;
    int reads = 0;
    for (int i = 0; i < rounds; ++i) {
        // Removals at 0, 10 and so on up to 50 must keep their place among the writes; one landing
        // late would delete a newer record.
        if (i % 10 == 0) {
            c.store().remove(games, "bob");
        }
        c.store().write(games, "bob", tick(i));
        c.store().write(c.base(), "u" + std::to_string(i), userNamed("u" + std::to_string(i), i));
        c.store().readGameUser(
            games, "bob", [&](GameUser) { ++reads; }, [&](ReadResult) { ++reads; });
    }
    ASSERT_TRUE(c.eventually([&] { return reads == rounds; }));

    std::optional<GameUser> last;
    ASSERT_TRUE(c.eventually([&] {
        last = c.readGameUser(games, "bob");
        return last && last->RoundTimer == rounds - 1;
    })) << (last ? toJson(*last) : "no record");
    // Nothing older was still on its way to overwrite it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    last = c.readGameUser(games, "bob");
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->RoundTimer, rounds - 1);
    EXPECT_EQ(c.readUser("u0").record, userNamed("u0", 0));
    EXPECT_EQ(c.readUser("u" + std::to_string(rounds - 1)).record,
              userNamed("u" + std::to_string(rounds - 1), rounds - 1));

    const std::size_t afterBurst = c.connectionsOpened();
    EXPECT_GE(afterBurst, 1u);
    // The client was given no options of its own, so the default limit per host is the one to
    // compare with.
    EXPECT_LE(afterBurst, CurlHttpOptions{}.maxHostConnections) << "a new connection per request";

    // Then a match's steady pace: one write and one read a round, each waiting its answer,
    // on the connections already open.
    for (int i = 0; i < 100; ++i) {
        c.store().write(games, "bob", tick(rounds + i));
        ASSERT_TRUE(c.readUser("u1").record.has_value());
    }
    // 100 rounds of one write and one read make 200 requests; a single new connection among them
    // fails this.
    EXPECT_EQ(c.connectionsOpened(), afterBurst);
    // The burst counts 60 writes of the match record, 60 of accounts, 60 reads and 6 removals: 186
    // calls.
    std::printf("[ figures  ] a burst of %d calls: %zu connections; then 200 requests: %zu more\n",
                rounds * 3 + rounds / 10, afterBurst, c.connectionsOpened() - afterBurst);
}

// Needs no server: a loopback port that nobody listens on.
TEST(StoreDown, ReadsFailOnTheMainThread) {
    // Port 0, left by the zeroed address, makes the system pick a free port; getsockname then
    // tells which, and closing the socket leaves nobody there to accept connections.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    StoreClient c("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/users/");

    // These two have no callback to report through, so the test shows only that their failure does
    // not stop the later read from being answered.
    c.store().write(c.base(), "bob", userNamed("bob", 1));
    c.store().remove(c.base(), "bob");
    StoreClient::Read r = c.readUser("bob");
    ASSERT_TRUE(r.answered);
    EXPECT_FALSE(r.record.has_value());
    EXPECT_EQ(r.noRecord, ReadResult::Failed);
    // Callbacks run where the queue is drained, here the test's own thread.
    EXPECT_EQ(r.thread, std::this_thread::get_id());
    EXPECT_FALSE(c.readTree().has_value());
}

}  // namespace

namespace {

// Through curl to the real store: the tag of a read, a write on it, a stale tag refused
// with what is stored, "only where nothing is", and a query.
TEST_F(RealStore, ConditionalWritesAndQueriesThroughTheClient) {
    StoreClient& c = client();
    std::optional<WriteAnswer> written;
    auto write = [&](const User& u, WriteCondition condition) {
        // Clears the answer of the previous call, which would otherwise end the wait at once.
        written.reset();
        c.store().writeIf(c.base(), u.Username, u, std::move(condition),
                          [&](WriteAnswer a) { written = a; });
        c.eventually([&] { return written.has_value(); });
        return *written;
    };
    const WriteAnswer created = write(userNamed("ann", 100), WriteCondition::nothingStored());
    ASSERT_EQ(created.outcome, WriteAnswer::Outcome::Written);
    ASSERT_FALSE(created.etag.empty());
    EXPECT_EQ(write(userNamed("ann", 999), WriteCondition::nothingStored()).outcome,
              WriteAnswer::Outcome::Conflict);

    std::optional<TaggedUser> read;
    c.store().readUserTagged(c.base(), "ann", [&](TaggedUser t) { read = t; });
    ASSERT_TRUE(c.eventually([&] { return read.has_value(); }));
    EXPECT_EQ(read->etag, created.etag);
    // This write gives the record a new tag, so `read->etag` no longer matches when the next write
    // uses it again.
    EXPECT_EQ(write(userNamed("ann", 150), WriteCondition::matching(read->etag)).outcome,
              WriteAnswer::Outcome::Written);
    const WriteAnswer stale = write(userNamed("ann", 175), WriteCondition::matching(read->etag));
    EXPECT_EQ(stale.outcome, WriteAnswer::Outcome::Conflict);
    // A conflict brings the stored record with it: 150 from the write that went through, not the
    // refused 175.
    EXPECT_EQ(stale.current.record.Coins, 150);

    User looking = userNamed("bea", 300);
    looking.isLookingForGame = true;
    write(looking, {});
    std::optional<QueryAnswer> answer;
    TreeQuery q;
    q.orderBy = "isLookingForGame";
    q.equalTo = "true";
    c.store().queryTree(c.base(), q, [&](QueryAnswer a) { answer = a; });
    ASSERT_TRUE(c.eventually([&] { return answer.has_value(); }));
    ASSERT_EQ(answer->outcome, QueryAnswer::Outcome::Answered);
    // Searching for the quoted name with its colon finds a record's key in the tree and not the
    // same name as a value inside a record.
    EXPECT_NE(answer->text.find("\"bea\":"), std::string::npos);
    EXPECT_EQ(answer->text.find("\"ann\":"), std::string::npos);
}

}  // namespace
