/*
 * Starts the real server as a child process and talks to it over raw sockets, so that malformed,
 * partial and pipelined requests can be sent byte by byte. Each test starts its server on a
 * database in its own scratch directory and learns the port from startStore(). The tests cover
 * refused requests, connection limits and timeouts, and what is left of the data after a stop, a
 * kill or a second start. After provoking a refusal they usually send an ordinary request, to show
 * that the server still works and the stored data is unchanged.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/store/raw_http.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"

namespace kl::store::testing {
namespace {

using namespace std::chrono_literals;
using kl::testing::startStore;

// A fresh database directory per test, removed afterwards.
class ServerTest : public ::testing::Test {
  protected:
    // The same path on each call, so a test can stop its server and start another on the same
    // data.
    std::filesystem::path db() const { return dir_.path() / "store.db"; }

    kl::testing::ScratchDirectory dir_{"kl_store_it"};
};

// `count` connections that each had a request answered, fewer when one was not.
std::vector<Connection> servedConnections(unsigned short port, int count) {
    // The returned vector owns the connections and keeps them open, so they go on counting against
    // the server's limits until the caller drops them.
    std::vector<Connection> connections;
    for (int i = 0; i < count; ++i) {
        Connection& connection = connections.emplace_back(port);
        // Waiting for the answer proves that the server has accepted this connection before the
        // next one is opened. One that was refused is removed, which leaves only served ones, and
        // the caller checks the size.
        if (connection.request("GET", "/x.json").status != 200) {
            connections.pop_back();
            break;
        }
    }
    return connections;
}

TEST_F(ServerTest, ServesAfterEveryRefusal) {
    // A limit of 4096 bytes lets a body of about 5000 count as too large.
    auto server = startStore(db(), {"--max-body", "4096"});
    ASSERT_TRUE(server) << server.error();
    // The only value stored in this test. The check at the end of each round expects exactly this.
    ASSERT_EQ(Connection(server->port).request("PUT", "/users/alice.json", R"({"Coins":1})").status,
              200u);

    struct Raw {
        const char* name;
        std::string bytes;
        unsigned status;  // 0: the server may just close
    };
    // 5000 is 1388 in hexadecimal, the chunk size written in the "chunked too large" row. There
    // the size is not announced in advance, so the server has to count while reading.
    const std::string big(5000, 'x');
    // Rows are written out by hand where the framing itself is wrong or has to be exact. The NUL
    // row passes its length, 26, because a string built from the bare literal would end at "/a".
    const std::vector<Raw> refusals = {
        {"bad json", requestText("PUT", "/users/alice.json", "{\"Coins\":"), 400},
        {"dot dot", requestText("GET", "/users/../alice.json"), 400},
        {"empty name", requestText("PUT", "/users//x.json", "1"), 400},
        {"no .json", requestText("GET", "/users/alice"), 404},
        {"method", requestText("POST", "/users/alice.json", "1"), 405},
        {"declared too large", "PUT /users/alice.json HTTP/1.1\r\nContent-Length: 99999\r\n\r\n",
         413},
        {"sent too large", requestText("PUT", "/users/alice.json", "\"" + big + "\""), 413},
        {"chunked too large",
         "PUT /users/alice.json HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1388\r\n" + big +
             "\r\n0\r\n\r\n",
         413},
        {"header too large",
         "GET /a.json HTTP/1.1\r\nX-Pad: " + std::string(20000, 'p') + "\r\n\r\n", 431},
        {"garbage", "\x01\x02 nonsense\r\n\r\n", 400},
        {"bad version", "GET /a.json HTTP/9.Z\r\n\r\n", 400},
        {"bad content length", "PUT /a.json HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"nul in target", std::string("GET /a\0b.json HTTP/1.1\r\n\r\n", 26), 400},
        // A condition header sent without a tag is malformed, not absent.
        {"blank If-Match", requestText("PUT", "/users/alice.json", "2", "If-Match:   \r\n"), 400},
        {"empty If-None-Match",
         requestText("DELETE", "/users/alice.json", "", "If-None-Match:\r\n"), 400},
        {"half a request", "PUT /users/alice.json HTTP/1.1\r\nContent-Length: 10\r\n\r\n{", 0},
    };
    for (const Raw& raw : refusals) {
        SCOPED_TRACE(raw.name);
        {
            // The inner block closes this connection before the check. For "half a request" that
            // is the point: 10 bytes are announced, 1 is sent, and then the client is gone.
            Connection connection(server->port);
            ASSERT_TRUE(connection.open());
            connection.send(raw.bytes);
            if (raw.status != 0) {
                // Not const, because operator[] on the headers inserts a missing name. A missing
                // header then reads as "" and fails the comparison.
                Answer answer = connection.receive();
                EXPECT_EQ(answer.status, raw.status);
                EXPECT_EQ(answer.headers["content-type"], "application/json");
                EXPECT_TRUE(answer.body.starts_with("{\"error\":")) << answer.body;
            }
        }
        // A new connection, since the refusal may have closed the old one.
        Connection fresh(server->port);
        const Answer check = fresh.request("GET", "/users/.json");
        EXPECT_EQ(check.status, 200u);
        // Several rows would change alice if they were carried out: "blank If-Match" would store 2
        // and "empty If-None-Match" would delete her.
        EXPECT_EQ(check.body, R"({"alice":{"Coins":1}})");
    }
}

TEST_F(ServerTest, KeepsTheConnectionAfterARefusedRequestAndAnswersPipelinedInOrder) {
    auto server = startStore(db());
    ASSERT_TRUE(server) << server.error();
    Connection connection(server->port);
    // The body is not JSON, but its length was right, so the server knows where the next request
    // begins and can keep the connection.
    EXPECT_EQ(connection.request("PUT", "/a.json", "{oops").status, 400u);
    EXPECT_EQ(connection.request("POST", "/a.json", "1").headers["allow"],
              "GET, PUT, PATCH, DELETE");
    // All four go out in one send. A PUT answers with the stored value, without the space that was
    // sent, and a DELETE answers null, so the expected bodies are [1,2], [1,2], null, null.
    connection.send(requestText("PUT", "/a.json", "[1, 2]") + requestText("GET", "/a.json") +
                    requestText("DELETE", "/a.json") + requestText("GET", "/a.json"));
    EXPECT_EQ(connection.receive().body, "[1,2]");
    EXPECT_EQ(connection.receive().body, "[1,2]");
    EXPECT_EQ(connection.receive().body, "null");
    EXPECT_EQ(connection.receive().body, "null");
    // A client that waits for "100 Continue" before sending its body gets it.
    // A client talking to the store as to a proxy names the whole URL.
    EXPECT_EQ(connection.request("GET", "http://127.0.0.1/a.json").body, "null");
    connection.send("PUT /b.json HTTP/1.1\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n");
    // The interim answer is read by itself. Only then are the 4 announced bytes sent, and the
    // final answer follows as a second one.
    EXPECT_EQ(connection.receive().status, 100u);
    connection.send("true");
    EXPECT_EQ(connection.receive().body, "true");
}

TEST_F(ServerTest, AcknowledgedWritesSurviveKill9) {
    constexpr int kConnections = 8;
    constexpr int kWritesEach = 40;
    {
        auto server = startStore(db());
        ASSERT_TRUE(server) << server.error();
        std::vector<Connection> connections;
        for (int c = 0; c < kConnections; ++c) {
            connections.emplace_back(server->port);
        }
        // Interleave connections so that commits group writes of several clients.
        for (int i = 0; i < kWritesEach; ++i) {
            // Each connection writes its own key, p0 to p7, so the result does not depend on the
            // order in which the server handles them.
            for (int c = 0; c < kConnections; ++c) {
                connections[c].send(requestText("PUT", "/g/p" + std::to_string(c) + ".json",
                                                "{\"n\":" + std::to_string(i) + "}"));
            }
            for (int c = 0; c < kConnections; ++c) {
                // A write counts as acknowledged only here. Reading all 8 answers ends the round,
                // so at the kill no write is still unanswered.
                ASSERT_EQ(connections[c].receive().status, 200u);
            }
        }
        // SIGKILL cannot be caught, so the server gets no chance to save anything on its way out.
        server->process.kill(SIGKILL);
    }
    auto restarted = startStore(db());
    ASSERT_TRUE(restarted) << restarted.error();
    // Each key must hold its last value: {"p0":{"n":39},"p1":{"n":39}, and so on up to p7.
    std::string expected = "{";
    for (int c = 0; c < kConnections; ++c) {
        expected += (c ? ",\"p" : "\"p") + std::to_string(c) +
                    "\":{\"n\":" + std::to_string(kWritesEach - 1) + "}";
    }
    EXPECT_EQ(Connection(restarted->port).request("GET", "/g/.json").body, expected + "}");
}

TEST_F(ServerTest, ServesThousandsOfConcurrentConnections) {
    constexpr std::size_t kConnections = 3000;
    // Raised before the server starts, because a child process inherits the limit. The 100 leave
    // room for descriptors other than the connections.
    ASSERT_GT(raiseDescriptorLimit(), kConnections + 100);
    // All clients share one address, so the limit per address must not get in the way. The limit
    // on all connections stays at its default.
    auto server = startStore(db(), {"--max-connections-per-address", "0"});
    ASSERT_TRUE(server) << server.error();
    ASSERT_EQ(Connection(server->port).request("PUT", "/r.json", "7").status, 200u);
    std::vector<Connection> connections;
    // Opening, sending and receiving are separate loops, so all 3000 connections are open before
    // the first request is sent.
    for (std::size_t i = 0; i < kConnections; ++i) {
        connections.emplace_back(server->port);
        ASSERT_TRUE(connections.back().open()) << i;
    }
    for (auto& connection : connections) {
        ASSERT_TRUE(connection.send(requestText("GET", "/r.json")));
    }
    std::size_t answered = 0;
    for (auto& connection : connections) {
        // The comparison adds 1 for a right answer and 0 for a wrong or missing one.
        answered += connection.receive(10s).body == "7";
    }
    EXPECT_EQ(answered, kConnections);
}

TEST_F(ServerTest, RefusesConnectionsBeyondTheLimitAndClosesIdleOnes) {
    auto server = startStore(db(), {"--max-connections", "3", "--idle-timeout", "0.5"});
    ASSERT_TRUE(server) << server.error();
    std::vector<Connection> held = servedConnections(server->port, 3);
    // With fewer than 3 held, the next connection would be served and the 503 below would not
    // come.
    ASSERT_EQ(held.size(), 3u);
    // The refusal arrives without a request having been sent.
    EXPECT_EQ(Connection(server->port).receive().status, 503u);
    // Idle connections are closed after the timeout, which frees room for new ones.
    for (auto& connection : held) {
        EXPECT_TRUE(connection.closedByPeer(5s));
    }
    EXPECT_EQ(Connection(server->port).request("GET", "/x.json").status, 200u);
    // A client that starts a request and stalls is cut off too.
    Connection slow(server->port);
    // The header is never finished, so there is no request to answer and only the timeout can end
    // this connection.
    slow.send("GET /x.json HTTP/1.1\r\nHost:");
    EXPECT_TRUE(slow.closedByPeer(5s));
}

TEST_F(ServerTest, ExitsCleanlyOnSigtermKeepingItsData) {
    {
        auto server = startStore(db());
        ASSERT_TRUE(server) << server.error();
        // Stays open without a pending request while the server stops: an idle client must not
        // delay the exit.
        Connection idle(server->port);
        ASSERT_EQ(idle.request("PUT", "/a/b.json", R"({"k":"v"})").status, 200u);
        server->process.kill(SIGTERM);
        // The exit must be complete before the files are looked at, since the log is merged while
        // the server closes the database.
        const auto ended = server->process.wait(10s);
        ASSERT_TRUE(ended);
        EXPECT_EQ(ended->code, 0);
        EXPECT_TRUE(idle.closedByPeer(1s));
    }
    // A clean close checkpoints the log into the database file.
    EXPECT_FALSE(std::filesystem::exists(db().string() + "-wal"));
    auto restarted = startStore(db());
    ASSERT_TRUE(restarted) << restarted.error();
    // Only /a/b was written. Reading its parent shows that the tree is put together again from the
    // stored data.
    EXPECT_EQ(Connection(restarted->port).request("GET", "/a.json").body, R"({"b":{"k":"v"}})");
}

TEST_F(ServerTest, ASecondServerOnTheSameDatabaseRefusesToStart) {
    auto first = startStore(db());
    ASSERT_TRUE(first) << first.error();
    // Started directly rather than through startStore(), because this process is expected to exit.
    // Port 0 lets the system choose a free port, so the database is all that the two servers can
    // clash over.
    auto second = kl::testing::ChildProcess::start(
        "knightline-store", {"--listen", "127.0.0.1", "--port", "0", "--db", db().string()});
    ASSERT_TRUE(second) << second.error();
    const auto ended = second->wait(10s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 1);
    // Stops the test unless there is exactly one line, which makes the index 0 below valid.
    ASSERT_EQ(second->errorLines().size(), 1u);
    EXPECT_NE(second->errorLines()[0].find("in use by another server"), std::string::npos);
    // The failed second start must not have disturbed the first server.
    EXPECT_EQ(Connection(first->port).request("GET", "/.json").status, 200u);
}

// A trailer field too large for Beast's field store used to throw out of the network thread
// and abort the server.
TEST_F(ServerTest, AHugeTrailerIsRefusedAndTheServerGoesOn) {
    auto server = startStore(db());
    ASSERT_TRUE(server) << server.error();
    // 65534 is just below 65535, the largest 16-bit number, and 200000 is far above it. 20000 is
    // as long as the header that the refusal table expects a 431 for.
    for (std::size_t size : {std::size_t{20000}, std::size_t{65534}, std::size_t{200000}}) {
        Connection connection(server->port);
        connection.send(
            "PUT /t.json HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n1\r\n0\r\n"
            "X-Trailer: " +
            std::string(size, 'a') + "\r\n\r\n");
        const Answer answer = connection.receive();
        // Status 0 is accepted too, for the case that the server closes the connection without an
        // answer reaching the client.
        EXPECT_TRUE(answer.status == 431 || answer.status == 0) << size << ": " << answer.status;
        // The body "1" was complete before the trailer began, yet it must not have been stored.
        // The new connection also shows that the server is still running.
        EXPECT_EQ(Connection(server->port).request("GET", "/t.json").body, "null") << size;
    }
    // Small trailers are still fine.
    Connection connection(server->port);
    connection.send(
        "PUT /t.json HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\n7\r\n0\r\nX-T: 1\r\n\r\n");
    EXPECT_EQ(connection.receive().body, "7");
}

TEST_F(ServerTest, OneAddressCannotTakeEveryConnection) {
    auto server = startStore(db(), {"--max-connections-per-address", "2"});
    ASSERT_TRUE(server) << server.error();
    std::vector<Connection> held = servedConnections(server->port, 2);
    ASSERT_EQ(held.size(), 2u);
    const Answer refused = Connection(server->port).receive();
    EXPECT_EQ(refused.status, 503u);
    // The text tells this limit from the one on all connections, which answers 503 as well.
    EXPECT_NE(refused.body.find("this address"), std::string::npos) << refused.body;
    // Destroying the connection closes it, which brings this address back to one of its two
    // places.
    held.pop_back();
    // The server notices the close on its own time.
    unsigned status = 0;
    // Up to 100 tries with 20 ms between them, so at least 2 seconds before giving up. A refused
    // try closes its own connection at the end of the statement and does not keep the place taken.
    for (int attempt = 0; attempt < 100 && status != 200; ++attempt) {
        std::this_thread::sleep_for(20ms);
        status = Connection(server->port).request("GET", "/x.json").status;
    }
    EXPECT_EQ(status, 200u);
}

}  // namespace
}  // namespace kl::store::testing
