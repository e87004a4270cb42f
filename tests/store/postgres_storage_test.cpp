// The store's contract through the PostgreSQL storage, and several front-ends on one
// database: each a real knightline-store on a throwaway PostgreSQL server.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "store/postgres_storage.h"
#include "tests/store/postgres_server.h"
#include "tests/store/raw_http.h"

namespace {

using kl::store::testing::Answer;
using kl::store::testing::Connection;
using kl::store::testing::requestText;
using kl::testing::PostgresServer;
using kl::testing::StoreServer;
using namespace std::chrono_literals;

Answer call(const StoreServer& store, std::string_view method, std::string_view target,
            std::string_view body = {}, std::string_view headers = {}) {
    Connection connection(store.port);
    if (!connection.send(requestText(method, target, body, headers))) {
        return {};
    }
    return connection.receive(10s);
}

struct PostgresStore : ::testing::Test {
    std::unique_ptr<PostgresServer> database;

    void SetUp() override {
        if (!PostgresServer::installed()) {
            GTEST_SKIP() << "PostgreSQL 15 is not installed";
        }
        auto started = PostgresServer::start();
        ASSERT_TRUE(started) << started.error();
        database = std::move(*started);
    }

    std::unique_ptr<StoreServer> frontEnd() {
        auto started = kl::testing::startPostgresStore(*database);
        EXPECT_TRUE(started) << started.error();
        return started ? std::make_unique<StoreServer>(std::move(*started)) : nullptr;
    }
};

TEST_F(PostgresStore, KeepsTheContractAndEverythingAcrossARestart) {
    auto store = frontEnd();
    ASSERT_TRUE(store);
    // Member order and number spelling as sent.
    const std::string alice = R"({"Username":"alice","Coins":1.50,"Big":1E3,"a":[0.0,-0]})";
    ASSERT_EQ(call(*store, "PUT", "/users/alice.json", alice).status, 200u);
    ASSERT_EQ(
        call(*store, "PUT", "/users/bob.json", R"({"Coins":90,"isLookingForGame":true})").status,
        200u);
    ASSERT_EQ(call(*store, "PUT", "/users/carol.json", R"({"Coins":120})").status, 200u);
    ASSERT_EQ(call(*store, "PUT", "/games/g1/moves/m1.json", R"("e2e4")").status, 200u);
    ASSERT_EQ(call(*store, "PUT", "/games/g1/moves/m2.json", R"("e7e5")").status, 200u);
    ASSERT_EQ(call(*store, "DELETE", "/games/g1/moves/m2.json").status, 200u);
    // A write below a stored document edits it in place.
    ASSERT_EQ(call(*store, "PUT", "/users/carol/Coins.json", "121").status, 200u);

    const Answer bob = call(*store, "GET", "/users/bob.json");
    ASSERT_EQ(bob.status, 200u);
    const std::string bobTag = bob.headers.at("etag");
    // A failed condition answers the current value and writes nothing; a met one writes.
    const Answer created =
        call(*store, "PUT", "/users/bob.json", R"({"Coins":1})", "If-None-Match: *\r\n");
    EXPECT_EQ(created.status, 412u);
    EXPECT_EQ(created.body, bob.body);
    EXPECT_EQ(
        call(*store, "PUT", "/users/bob.json", R"({"Coins":1})", "If-Match: \"0\"\r\n").status,
        412u);
    const Answer matched =
        call(*store, "PUT", "/users/bob.json", R"({"Coins":250,"isLookingForGame":true})",
             "If-Match: " + bobTag + "\r\n");
    EXPECT_EQ(matched.status, 200u);
    EXPECT_EQ(call(*store, "DELETE", "/users/bob.json", {}, "If-Match: " + bobTag + "\r\n").status,
              412u);

    const auto everything = [&](const StoreServer& s) {
        std::vector<std::string> seen;
        for (const char* target : {"/users/alice.json", "/users/carol.json", "/games.json",
                                   "/users.json?orderBy=%22Coins%22&limitToLast=2",
                                   "/users.json?orderBy=%22isLookingForGame%22&equalTo=true",
                                   "/users.json?shallow=true"}) {
            const Answer a = call(s, "GET", target);
            EXPECT_EQ(a.status, 200u) << target;
            seen.push_back(std::string(target) + " " + a.body + " " +
                           (a.headers.contains("etag") ? a.headers.at("etag") : ""));
        }
        return seen;
    };
    const std::vector<std::string> before = everything(*store);
    EXPECT_EQ(call(*store, "GET", "/users/alice.json").body, alice);
    EXPECT_EQ(call(*store, "GET", "/games.json").body, R"({"g1":{"moves":{"m1":"e2e4"}}})");
    EXPECT_EQ(call(*store, "GET", "/users/carol.json").body, R"({"Coins":121})");
    EXPECT_EQ(call(*store, "GET", "/users.json?orderBy=%22Coins%22&limitToLast=2").body,
              R"({"carol":{"Coins":121},"bob":{"Coins":250,"isLookingForGame":true}})");

    store->process.kill(SIGKILL);
    store = frontEnd();
    ASSERT_TRUE(store);
    EXPECT_EQ(everything(*store), before);  // the same values with the same tags
}

// The store writes the log; an entry it cannot read is never applied in part or skipped:
// the front-end keeps answering reads from what it holds, acknowledges no write while it
// cannot catch up, and a restart starts afresh from the documents.
TEST_F(PostgresStore, ADamagedLogEntryIsNotAppliedAndARestartRecovers) {
    auto store = frontEnd();
    ASSERT_TRUE(store);
    ASSERT_EQ(call(*store, "PUT", "/a.json", "1").status, 200u);
    ASSERT_TRUE(
        database->sql("INSERT INTO kl_changes(batch) VALUES ('Pa\n'); "
                      "SELECT pg_notify('kl_changes', '')"));
    EXPECT_NE(call(*store, "PUT", "/b.json", "2").status, 200u);
    EXPECT_EQ(call(*store, "GET", "/a.json").body, "1");
    EXPECT_EQ(call(*store, "GET", "/b.json").body, "null");

    store->process.kill(SIGKILL);
    store = frontEnd();
    ASSERT_TRUE(store);
    EXPECT_EQ(call(*store, "PUT", "/b.json", "2").status, 200u);
    EXPECT_EQ(call(*store, "GET", "/.json").body, R"({"a":1,"b":2})");
}

// What the store reads back must be what it could have written, as with SQLite: a damaged
// document stops the start naming its path, and a log entry holding one is not applied.
TEST_F(PostgresStore, ADamagedDocumentOrLoggedValueIsRefused) {
    {
        auto store = frontEnd();  // makes the tables
        ASSERT_TRUE(store);
    }
    ASSERT_TRUE(database->sql("INSERT INTO kl_documents VALUES (E'users\\x01bob', '{\"Coins\":')"));
    {
        auto refused = kl::testing::startPostgresStore(*database);
        EXPECT_FALSE(refused) << "a store started on a damaged document";
        if (!refused) {
            EXPECT_NE(refused.error().find("users/bob"), std::string::npos) << refused.error();
        }
    }
    ASSERT_TRUE(database->sql("DELETE FROM kl_documents"));
    auto store = frontEnd();
    ASSERT_TRUE(store);
    ASSERT_TRUE(database->sql(
        "INSERT INTO kl_changes(batch) VALUES (E'Pusers\\x01bob\\n{ \"Coins\": 1 }\\n'); "
        "SELECT pg_notify('kl_changes', '')"));
    call(*store, "PUT", "/c.json", "3");  // a write reads the log first
    EXPECT_NE(call(*store, "GET", "/users/bob.json").body, R"({ "Coins": 1 })");
}

// Writes that land in one batch go to the database as few statements: erasures moved ahead
// of puts must never erase one of them. Many replacements of whole subtrees and writes
// below them at once, then a restart reads back what was answered.
TEST_F(PostgresStore, ConcurrentReplacementsOfSubtreesSurviveARestart) {
    auto store = frontEnd();
    ASSERT_TRUE(store);
    std::vector<std::thread> writers;
    std::atomic<int> refused = 0;
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&, t] {
            const std::string game = "/games/g" + std::to_string(t);
            for (int i = 0; i < 20; ++i) {
                const std::string n = std::to_string(i);
                const bool ok =
                    call(*store, "PUT", game + ".json", R"({"moves":{"m0":")" + n + R"("}})")
                            .status == 200u &&
                    call(*store, "PUT", game + "/moves/m1.json", "\"" + n + "\"").status == 200u &&
                    call(*store, "PUT", game + "/moves.json", R"({"m2":)" + n + "}").status == 200u;
                refused += ok ? 0 : 1;
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(refused, 0);
    const std::string games = call(*store, "GET", "/games.json").body;
    for (int t = 0; t < 8; ++t) {
        EXPECT_NE(games.find("\"g" + std::to_string(t) + R"(":{"moves":{"m2":19}})"),
                  std::string::npos)
            << games;
    }
    store->process.kill(SIGKILL);
    store = frontEnd();
    ASSERT_TRUE(store);
    EXPECT_EQ(call(*store, "GET", "/games.json").body, games);
}

// A write whose body is the value its key was put to is logged once, as a reference; every
// write comes back as it was, and a reference to nothing is refused.
TEST(ChangeLogText, KeepsEachWriteAndRefusesDamage) {
    using kl::store::Change;
    using kl::store::WriteRecord;
    const Change alice{Change::Kind::Put,
                       "users\x01"
                       "alice",
                       R"({"Coins":1})"};
    const Change erased{Change::Kind::EraseSubtree, "games", ""};
    const Change move{Change::Kind::Put, "games\x01g1\x01m1", R"("e2e4")"};
    const std::vector<WriteRecord> writes = {
        {alice.key, alice.value, false},
        {"games", R"({"g1":{"m1":"e2e4"}})", false},
        {"games\x01g1", R"({"m1":"e2e4"})", true},
        {"users\x01"
         "bob",
         std::nullopt, false},
    };
    const std::string text = kl::store::encodeBatch({&alice, &erased, &move}, writes);
    EXPECT_EQ(text.find(alice.value), text.rfind(alice.value)) << "the body is logged twice";
    auto decoded = kl::store::decodeBatch(text);
    ASSERT_TRUE(decoded) << decoded.error();
    ASSERT_EQ(decoded->changes.size(), 3u);
    EXPECT_EQ(decoded->changes[1].kind, Change::Kind::EraseSubtree);
    EXPECT_EQ(decoded->changes[2].value, move.value);
    ASSERT_EQ(decoded->writes.size(), writes.size());
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(decoded->writes[i].key, writes[i].key) << i;
        EXPECT_EQ(decoded->writes[i].value, writes[i].value) << i;
        EXPECT_EQ(decoded->writes[i].patch, writes[i].patch) << i;
    }
    for (const char* damaged :
         {"Sa\n\n", "Pa\n1\nSb\n\n", "Pa\n1\nSa\n2\n", "Wa\n1\nPa\n1\n", "Pa\n1\nDb\n\nEa\n\n"}) {
        EXPECT_FALSE(kl::store::decodeBatch(damaged)) << damaged;
    }
}

struct TwoFrontEnds : PostgresStore {
    std::unique_ptr<StoreServer> one, two;

    void SetUp() override {
        PostgresStore::SetUp();
        if (!database) {
            return;
        }
        one = frontEnd();
        two = frontEnd();
        ASSERT_TRUE(one && two);
    }

    // The body `store` answers for `target` once it is `expected`, within a few seconds.
    static std::string awaited(const StoreServer& store, const std::string& target,
                               const std::string& expected) {
        std::string body;
        for (int i = 0; i < 100; ++i) {
            body = call(store, "GET", target).body;
            if (body == expected) {
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        return body;
    }
};

TEST_F(TwoFrontEnds, AWriteOnOneIsReadOnTheOther) {
    ASSERT_EQ(call(*one, "PUT", "/users/alice.json", R"({"Coins":200})").status, 200u);
    EXPECT_EQ(awaited(*two, "/users/alice.json", R"({"Coins":200})"), R"({"Coins":200})");
    ASSERT_EQ(call(*two, "DELETE", "/users/alice.json").status, 200u);
    EXPECT_EQ(awaited(*one, "/users.json", "null"), "null");
    // The tag is the same from every front-end.
    ASSERT_EQ(call(*two, "PUT", "/x.json", R"({"b":1,"a":2})").status, 200u);
    EXPECT_EQ(awaited(*one, "/x.json", R"({"b":1,"a":2})"), R"({"b":1,"a":2})");
    EXPECT_EQ(call(*one, "GET", "/x.json").headers.at("etag"),
              call(*two, "GET", "/x.json").headers.at("etag"));
}

// Devices racing to claim one name through different front-ends: one claim wins per name.
TEST_F(TwoFrontEnds, RacingCreatesThroughBothHaveExactlyOneWinner) {
    constexpr int kNames = 10;
    constexpr int kThreadsPerFrontEnd = 3;
    std::vector<std::atomic<int>> won(kNames);
    std::atomic<int> refused = 0;
    std::atomic<int> other = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2 * kThreadsPerFrontEnd; ++t) {
        const StoreServer* store = t % 2 ? one.get() : two.get();
        threads.emplace_back([&, store, t] {
            for (int n = 0; n < kNames; ++n) {
                const Answer a = call(*store, "PUT", "/claims/n" + std::to_string(n) + ".json",
                                      std::to_string(t), "If-None-Match: *\r\n");
                ++(a.status == 200 ? won[n] : a.status == 412 ? refused : other);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int n = 0; n < kNames; ++n) {
        EXPECT_EQ(won[n], 1) << "name " << n;
    }
    EXPECT_EQ(refused, kNames * (2 * kThreadsPerFrontEnd - 1));
    EXPECT_EQ(other, 0);
}

// Read, add one, write with If-Match, again on 412: no increment is lost between front-ends.
TEST_F(TwoFrontEnds, ConcurrentIncrementsThroughBothLoseNone) {
    constexpr int kIncrements = 25;
    constexpr int kThreadsPerFrontEnd = 2;
    ASSERT_EQ(call(*one, "PUT", "/counter.json", "0").status, 200u);
    ASSERT_EQ(awaited(*two, "/counter.json", "0"), "0");
    std::atomic<int> gaveUp = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2 * kThreadsPerFrontEnd; ++t) {
        const StoreServer* store = t % 2 ? one.get() : two.get();
        threads.emplace_back([&, store] {
            for (int i = 0; i < kIncrements; ++i) {
                Answer current = call(*store, "GET", "/counter.json");
                bool done = false;
                for (int attempt = 0; attempt < 200 && !done; ++attempt) {
                    if (current.status != 200 && current.status != 412) {
                        current = call(*store, "GET", "/counter.json");
                        continue;
                    }
                    const std::string next = std::to_string(std::stoi(current.body) + 1);
                    const Answer a = call(*store, "PUT", "/counter.json", next,
                                          "If-Match: " + current.headers["etag"] + "\r\n");
                    done = a.status == 200;
                    current = a;
                }
                gaveUp += done ? 0 : 1;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(gaveUp, 0);
    const std::string total = std::to_string(2 * kThreadsPerFrontEnd * kIncrements);
    EXPECT_EQ(awaited(*one, "/counter.json", total), total);
    EXPECT_EQ(awaited(*two, "/counter.json", total), total);
}

}  // namespace
