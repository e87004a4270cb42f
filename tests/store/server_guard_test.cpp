// What the real server refuses before a request reaches the store, and what it refuses to
// start on.

#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/store/raw_http.h"
#include "tests/store/test_certificate.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"

namespace kl::store::testing {
namespace {

using namespace std::chrono_literals;
using kl::testing::ChildProcess;
using kl::testing::startStore;

// Shared by the tests below: a scratch directory, the database path in it, and failedStart() for
// runs in which the server must exit by itself. Tests that need a running server call startStore()
// instead.
class ServerGuardTest : public ::testing::Test {
  protected:
    // Only a path: nothing creates the file here, so a first start on it begins without a
    // database.
    std::filesystem::path db() const { return dir_.path() / "store.db"; }

    // The server's exit code and first error line, for a start that must fail.
    std::pair<int, std::string> failedStart(const std::vector<std::string>& args) {
        auto child = ChildProcess::start("knightline-store", args);
        EXPECT_TRUE(child) << child.error();
        const auto ended = child->wait(10s);
        EXPECT_TRUE(ended) << "still running";
        // ASSERT_ macros need a void function, so the timeout is recorded by EXPECT_TRUE and then
        // answered with -1, a code that the callers, who expect 1, report as a failure too.
        if (!ended) {
            return {-1, ""};
        }
        // Read after the process has ended. Without output the message is "", so a caller's text
        // check fails normally instead of front() being called on an empty vector.
        const auto errors = child->errorLines();
        return {ended->code, errors.empty() ? "" : errors.front()};
    }

    kl::testing::ScratchDirectory dir_{"kl_store_guard"};
};

TEST_F(ServerGuardTest, ARequestWithoutTheTokenIsRefusedBeforeItsBody) {
    // The temporary stream is closed at the end of this statement, so the token is on disk before
    // the server starts and reads it.
    std::ofstream(dir_.path() / "token") << "s3cret\r\n";
    auto server = startStore(db(), {"--auth-token-file", (dir_.path() / "token").string()});
    ASSERT_TRUE(server) << server.error();
    // The second pass asks for "100 Continue". The first answer must still be 401, not an
    // invitation to send the body.
    for (const std::string extra : {"", "Expect: 100-continue\r\n"}) {
        Connection connection(server->port);
        // The body is announced and never sent: the answer must not wait for it.
        connection.send("PUT /a.json HTTP/1.1\r\nHost: x\r\n" + extra +
                        "Content-Length: 262144\r\n\r\n");
        const Answer refused = connection.receive(2s);
        EXPECT_EQ(refused.status, 401u) << extra;
        // The 262144 announced bytes never came, so the connection cannot be reused: whatever
        // followed would count as that body.
        EXPECT_EQ(refused.headers.at("connection"), "close") << extra;
    }
    // The token is the first line without its "\r\n".
    Connection connection(server->port);
    // The file holds "s3cret\r\n" and the client sends "s3cret", so 200 is possible only if the
    // line ending was dropped.
    connection.send(requestText("PUT", "/a.json", "1", "Authorization: Bearer s3cret\r\n"));
    EXPECT_EQ(connection.receive().status, 200u);
}

TEST_F(ServerGuardTest, TransferCodingsOtherThanChunkedAreNotImplemented) {
    auto server = startStore(db());
    ASSERT_TRUE(server) << server.error();
    // The bytes after the header are a well-formed chunked body holding "7", so the coding alone
    // can be the reason for a refusal. A list that ends in chunked, or names it twice, is refused
    // as well.
    for (const char* coding : {"gzip, chunked", "gzip", "identity", "chunked, chunked"}) {
        Connection connection(server->port);
        connection.send(std::string("PUT /t.json HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: ") +
                        coding + "\r\n\r\n1\r\n7\r\n0\r\n\r\n");
        EXPECT_EQ(connection.receive().status, 501u) << coding;
    }
    // None of the refused requests may have stored the 7.
    EXPECT_EQ(Connection(server->port).request("GET", "/t.json").body, "null");
    // The counterpart: the same body bytes under plain chunked are accepted.
    Connection connection(server->port);
    connection.send(
        "PUT /t.json HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
        "1\r\n7\r\n0\r\n\r\n");
    EXPECT_EQ(connection.receive().body, "7");
}

TEST_F(ServerGuardTest, RefusedConnectionsAreAnsweredAndCountedInTheLog) {
    auto server = startStore(db(), {"--max-connections-per-address", "1"});
    ASSERT_TRUE(server) << server.error();
    Connection held(server->port);
    // Waiting for this answer makes sure that the server has counted the held connection, which
    // uses up the limit of 1 before the loop begins.
    ASSERT_EQ(held.request("GET", "/x.json").status, 200u);
    constexpr int kRefused = 6;
    for (int i = 0; i < kRefused; ++i) {
        // Nothing is sent: the 503 comes on connecting. The temporary connection is closed at the
        // end of the statement.
        Answer refused = Connection(server->port).receive();
        EXPECT_EQ(refused.status, 503u);
        EXPECT_EQ(refused.headers["retry-after"], "1");
    }
    // The refusals not yet logged are written at the latest when the server stops, so the lines
    // are read only after it has ended.
    server->process.kill(SIGTERM);
    ASSERT_TRUE(server->process.wait(10s));
    // At most one line a second: the first refusal at once, the rest when the second is over
    // (or the server stops).
    int counted = 0;
    int lines = 0;
    for (const std::string& line : server->process.errorLines()) {
        if (line.find("refused") != std::string::npos) {
            ++lines;
            // "refused " is 8 characters long, so stoi starts at the number behind it and stops at
            // the first character that is not a digit. A line counting 1 and a line counting 5 add
            // up to 6.
            counted += std::stoi(line.substr(line.find("refused ") + 8));
            EXPECT_NE(line.find("--max-connections-per-address"), std::string::npos) << line;
        }
    }
    EXPECT_EQ(counted, kRefused);
    EXPECT_LE(lines, 2);
}

TEST_F(ServerGuardTest, ManyConnectionsFromOneAddressAreServedByDefault) {
    auto server = startStore(db());
    ASSERT_TRUE(server) << server.error();
    // The vector keeps the connections open. All requests are sent before the first answer is
    // read, so the server has to hold 1500 connections from one address together.
    std::vector<Connection> connections;
    for (int i = 0; i < 1500; ++i) {
        connections.emplace_back(server->port);
        ASSERT_TRUE(connections.back().send(requestText("GET", "/x.json"))) << i;
    }
    int served = 0;
    for (auto& connection : connections) {
        served += connection.receive(10s).status == 200;
    }
    EXPECT_EQ(served, 1500);
}

TEST_F(ServerGuardTest, ALargeTreeIsStreamedInChunksWithItsTag) {
    auto server = startStore(db());
    ASSERT_TRUE(server) << server.error();
    Connection connection(server->port);
    nlohmann::json expected;
    const std::string pad(400, 'p');
    constexpr int kRecords = 3000;  // about 1.3 MB
    // A record is about 420 bytes, mostly padding, so 3000 of them make the tree large. The PUTs
    // are pipelined on one connection, and the same records are collected in expected.
    for (int i = 0; i < kRecords; ++i) {
        const std::string name = "u" + std::to_string(i);
        const std::string record = R"({"Coins":)" + std::to_string(i) + R"(,"pad":")" + pad + "\"}";
        connection.send(requestText("PUT", "/users/" + name + ".json", record));
        expected[name] = nlohmann::json::parse(record);
    }
    // Answers come in the order of the requests, so all 3000 must be read first. Otherwise the GET
    // below would be handed the answer to a PUT.
    for (int i = 0; i < kRecords; ++i) {
        ASSERT_EQ(connection.receive().status, 200u);
    }
    const Answer tree = connection.request("GET", "/users.json");
    EXPECT_EQ(tree.status, 200u);
    EXPECT_EQ(tree.headers.at("transfer-encoding"), "chunked");
    // HTTP does not allow a length next to a transfer coding.
    EXPECT_FALSE(tree.headers.contains("content-length"));
    EXPECT_EQ(tree.headers.at("etag").size(), 18u);
    // Parsed values are compared, so the order of the names and the spacing do not matter.
    EXPECT_EQ(nlohmann::json::parse(tree.body), expected);
    // The connection goes on after a streamed answer.
    const Answer query = connection.request("GET", "/users.json?orderBy=%22Coins%22&limitToLast=2");
    EXPECT_EQ(nlohmann::json::parse(query.body).size(), 2u);
    // Coins equals the record's number, so the last two are u2998 and u2999, and the smaller one
    // comes first.
    EXPECT_TRUE(query.body.starts_with(R"({"u2998":)")) << query.body.substr(0, 20);
}

TEST_F(ServerGuardTest, ADamagedOrEmptyDatabaseIsRefusedNamingWhatIsDamaged) {
    const std::vector<std::string> args = {"--port", "0", "--db", db().string()};
    {
        auto server = startStore(db());
        ASSERT_TRUE(server) << server.error();
        Connection connection(server->port);
        // Enough records for the file to reach well past the page that is overwritten further
        // down.
        for (int i = 0; i < 2000; ++i) {
            connection.send(requestText("PUT", "/users/u" + std::to_string(i) + ".json",
                                        R"({"Coins":)" + std::to_string(i) + "}"));
        }
        for (int i = 0; i < 2000; ++i) {
            ASSERT_EQ(connection.receive().status, 200u);
        }
        server->process.kill(SIGTERM);
        // The server must be gone before the test opens and alters its file.
        ASSERT_TRUE(server->process.wait(10s));
    }
    // A value cut short.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(db().c_str(), &raw), SQLITE_OK);
    // The key of /users/u17 is its names joined by the character 1. An UPDATE that matches no row
    // also returns SQLITE_OK, so it is the message check below that shows the row was hit.
    ASSERT_EQ(sqlite3_exec(raw,
                           "UPDATE documents SET value = '{\"Coins\":' WHERE key = 'users' || "
                           "char(1) || 'u17'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    auto [code, message] = failedStart(args);
    EXPECT_EQ(code, 1);
    EXPECT_NE(message.find("/users/u17"), std::string::npos) << message;

    // A page of the file overwritten.
    {
        // Opening for both reading and writing keeps the existing content. With out alone the file
        // would be cut to nothing.
        std::fstream file(db(), std::ios::in | std::ios::out | std::ios::binary);
        // Offset 12288, behind the start of the file, so the SQLite header stays intact and the
        // damage lies further in.
        file.seekp(4096 * 3);
        const std::string garbage(4096, '\x5A');
        file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    }
    std::tie(code, message) = failedStart(args);
    EXPECT_EQ(code, 1);
    EXPECT_NE(message.find("is damaged"), std::string::npos) << message;
    EXPECT_NE(message.find(db().string()), std::string::npos) << message;

    // The damaged file is replaced by one of zero bytes. SQLite itself would take that for a new
    // database, so the refusal has to come from the server's own check.
    std::filesystem::remove(db());
    { std::ofstream empty(db()); }
    std::tie(code, message) = failedStart(args);
    EXPECT_EQ(code, 1);
    EXPECT_NE(message.find("exists but is empty"), std::string::npos) << message;
    // The refused start must not have written anything into the file.
    EXPECT_EQ(std::filesystem::file_size(db()), 0u);
}

TEST_F(ServerGuardTest, BadTokenFilesAndEncryptedKeysAreRefusedAtStart) {
    const std::string rule = ": the token must be one line of printable characters without spaces";
    // In order: no line at all, an empty line, a space, a tab, a carriage return without a
    // newline, and a control character. Only a full "\r\n" is accepted as a line ending, as the
    // first test shows.
    for (const std::string content : {"", "\n", "two words\n", "tab\there\n", "cr\r", "\x01x"}) {
        const auto file = dir_.path() / "token";
        // Each round replaces the previous content, and binary mode keeps the bytes exactly as
        // listed.
        std::ofstream(file, std::ios::trunc | std::ios::binary) << content;
        const auto [code, message] =
            failedStart({"--db", db().string(), "--auth-token-file", file.string()});
        EXPECT_EQ(code, 1);
        // The whole line is compared, so the message names the file and has no room for the
        // token's content.
        EXPECT_EQ(message, "knightline-store: token file " + file.string() + rule);
    }
    // The pass phrase encrypts the private key, and the server is started without any way to learn
    // it here.
    ASSERT_TRUE(writeTestCertificate(dir_.path(), "pass phrase"));
    const auto [code, message] =
        failedStart({"--db", db().string(), "--tls-cert", (dir_.path() / "cert.pem").string(),
                     "--tls-key", (dir_.path() / "key.pem").string()});
    EXPECT_EQ(code, 1);
    EXPECT_NE(message.find("is encrypted"), std::string::npos) << message;
}

}  // namespace
}  // namespace kl::store::testing
