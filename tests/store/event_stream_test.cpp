// Streamed reads through a running knightline-store: the events of writes at, below and above
// the streamed path, slow readers, the token, the end of the server and --no-streams.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/store/raw_http.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"

namespace kl::store::testing {
namespace {

using namespace std::chrono_literals;
using kl::testing::startStore;

// This header is what asks for a stream; the same GET without it is an ordinary read.
constexpr std::string_view kStreamHeader = "Accept: text/event-stream\r\n";

// Each test has its own scratch directory and starts its own server on a database in it, so no
// values or streams carry over from one test to another.
class EventStreamTest : public ::testing::Test {
  protected:
    std::filesystem::path db() const { return dir_.path() / "store.db"; }

    // Opens a stream of `target` and reads its head; the first event is left to read.
    static Connection openStream(unsigned short port, const std::string& target,
                                 int receiveBuffer = 0) {
        Connection stream(port, receiveBuffer);
        // EXPECT is used here because a fatal ASSERT returns without a value, which a function
        // that returns a Connection cannot do.
        EXPECT_TRUE(stream.send(requestText("GET", target, {}, kStreamHeader)));
        const Answer head = stream.receiveHead();
        EXPECT_EQ(head.status, 200u);
        EXPECT_EQ(head.headers.at("content-type"), "text/event-stream");
        return stream;
    }

    static void write(unsigned short port, std::string_view method, std::string_view target,
                      std::string_view body = {}) {
        // Waits for the answer before returning, so writes made one after another are committed in
        // that order and their events can be expected in it. A failed ASSERT leaves only this
        // function, and the calling test goes on.
        const Answer answer = Connection(port).request(method, target, body);
        ASSERT_EQ(answer.status, 200u) << method << " " << target << ": " << answer.body;
    }

    kl::testing::ScratchDirectory dir_{"kl_store_stream"};
};

TEST_F(EventStreamTest, FirstPutThenOneEventPerWriteThatReachesThePathInCommitOrder) {
    // The short interval lets a keep-alive arrive well within the two seconds the end of the test
    // waits for it.
    auto server = startStore(db(), {"--keep-alive-interval", "0.3"});
    ASSERT_TRUE(server) << server.error();
    const unsigned short port = server->port;
    write(port, "PUT", "/games/p1.json", R"({"turn":1,"move":{"row":2}})");
    Connection stream = openStream(port, "/games/p1.json");
    auto first = stream.receiveEvent();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "put");
    EXPECT_EQ(first->data, R"({"path":"/","data":{"turn":1,"move":{"row":2}}})");

    struct Step {
        const char* why;
        const char* method;
        const char* target;
        const char* body;
        const char* event;  // "" when the write must not reach the stream
        const char* data;
    };
    // Event paths are relative to the streamed one: a write at /games/p1/move/row is told as
    // /move/row. A patch at or below the path stays a patch, while a write above it becomes a put
    // of the new value at /, and only if that value changed. Deletes are puts of null. The steps
    // build on each other, so "above, leaving it as it is" depends on the turn of 3 written just
    // before it. /gamesX begins with the same letters but is another path.
    const std::vector<Step> steps = {
        {"below", "PUT", "/games/p1/move/row.json", "5", "put", R"({"path":"/move/row","data":5})"},
        {"patch at the path", "PATCH", "/games/p1.json", R"({"turn":2,"move":null})", "patch",
         R"({"path":"/","data":{"turn":2,"move":null}})"},
        {"patch below", "PATCH", "/games/p1/move.json", R"({"row":1})", "patch",
         R"({"path":"/move","data":{"row":1}})"},
        {"above, changing it", "PUT", "/games.json", R"({"p1":{"turn":3},"p2":{"turn":1}})", "put",
         R"({"path":"/","data":{"turn":3}})"},
        {"above, leaving it as it is", "PUT", "/games.json", R"({"p1":{"turn":3},"p2":{}})", "",
         ""},
        {"patch above, of another child", "PATCH", "/games.json", R"({"p2":{"turn":9}})", "", ""},
        {"elsewhere", "PUT", "/gamesX/p1.json", "1", "", ""},
        {"patch above, of this child", "PATCH", "/games.json", R"({"p1":{"turn":4}})", "put",
         R"({"path":"/","data":{"turn":4}})"},
        {"deleted", "DELETE", "/games/p1.json", "", "put", R"({"path":"/","data":null})"},
        {"written again", "PUT", "/games/p1.json", "7", "put", R"({"path":"/","data":7})"},
        {"deleted above", "DELETE", "/games.json", "", "put", R"({"path":"/","data":null})"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.why);
        write(port, step.method, step.target, step.body);
        if (*step.event == '\0') {
            continue;  // the next event shows that nothing came of it
        }
        auto event = stream.receiveEvent();
        ASSERT_TRUE(event);
        EXPECT_EQ(event->name, step.event);
        EXPECT_EQ(event->data, step.data);
    }
    // The deletion above was the last event due, so with no writes going on the next thing to
    // arrive is a keep-alive.
    auto quiet = stream.receiveEvent(2s);
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->name, "keep-alive");
    EXPECT_EQ(quiet->data, "null");
}

TEST_F(EventStreamTest, StreamOfTheRootSeesEveryWrite) {
    auto server = startStore(db());
    ASSERT_TRUE(server) << server.error();
    Connection stream = openStream(server->port, "/.json");
    // A stream of a path with nothing stored still opens with a put, whose data is null.
    EXPECT_EQ(stream.receiveEvent()->data, R"({"path":"/","data":null})");
    write(server->port, "PUT", "/a/b.json", "[1,2]");
    // An array is sent whole, with the path of the write counted from the root.
    EXPECT_EQ(stream.receiveEvent()->data, R"({"path":"/a/b","data":[1,2]})");
}

TEST_F(EventStreamTest, StalledReaderGetsTheNewestValueOfEachPathAndStaysOpen) {
    auto server = startStore(db(), {"--max-body", "65536"});
    ASSERT_TRUE(server) << server.error();
    // The small receive buffer fills quickly, and nothing is read from this stream until all
    // writes are done, so the server is soon unable to send.
    Connection stream = openStream(server->port, "/board.json", 4096);
    // Far more than the socket buffers hold, all at one path: what cannot be sent is replaced.
    const int writes = 400;
    Connection writer(server->port);
    for (int i = 0; i < writes; ++i) {
        // The number stands at the front, so the start of an event's data shows which write it
        // came from. 400 values of about 30000 bytes make some 12 million bytes.
        const std::string value = "[" + std::to_string(i) + ",\"" + std::string(30000, 'x') + "\"]";
        ASSERT_EQ(writer.request("PUT", "/board/cell.json", value).status, 200u);
    }
    int received = 0;
    std::string last;
    // Reading ends when no event comes for two seconds. Other events, such as keep-alives, are
    // passed over and not counted.
    while (auto event = stream.receiveEvent(2s)) {
        if (event->name == "put") {
            ++received;
            last = event->data;
        }
    }
    // Receiving fewer puts than were written shows that waiting ones were replaced. The last must
    // still be write 399, or the reader would be left with an old value.
    EXPECT_LT(received, writes);
    EXPECT_TRUE(last.starts_with(R"({"path":"/cell","data":[)" + std::to_string(writes - 1) + ","))
        << last.substr(0, 60);
    EXPECT_FALSE(stream.closedByPeer(100ms));
}

TEST_F(EventStreamTest, StalledReaderPastItsBudgetIsClosed) {
    // Two values of about 30000 bytes fit into 65536 and a third does not, so the budget is passed
    // soon after the socket buffers are full.
    auto server = startStore(db(), {"--max-body", "65536", "--max-stream-buffer", "65536"});
    ASSERT_TRUE(server) << server.error();
    Connection stream = openStream(server->port, "/board.json", 4096);
    // A second stream, on a path the flood does not touch, shows that only the stalled reader pays
    // for being slow.
    Connection keeping = openStream(server->port, "/other.json");
    // Every write at a path of its own: nothing can be replaced.
    Connection writer(server->port);
    for (int i = 0; i < 400; ++i) {
        ASSERT_EQ(writer
                      .request("PUT", "/board/c" + std::to_string(i) + ".json",
                               "\"" + std::string(30000, 'x') + "\"")
                      .status,
                  200u);
    }
    EXPECT_TRUE(stream.closedByPeer(10s));
    // The server and other streams go on.
    EXPECT_EQ(keeping.receiveEvent()->name, "put");
    // The put read above was the one sent on opening, so this write proves that the stream still
    // delivers new events.
    write(server->port, "PUT", "/other.json", "1");
    EXPECT_EQ(keeping.receiveEvent()->data, R"({"path":"/","data":1})");
}

TEST_F(EventStreamTest, StopSendsCancelThenCloses) {
    auto server = startStore(db());
    ASSERT_TRUE(server) << server.error();
    Connection stream = openStream(server->port, "/a.json");
    // The opening put has to be read first, or it would be taken for the cancel event below.
    ASSERT_TRUE(stream.receiveEvent());
    server->process.kill(SIGTERM);
    auto event = stream.receiveEvent();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->name, "cancel");
    EXPECT_EQ(event->data, "null");
    EXPECT_TRUE(stream.closedByPeer(5s));
    // An open stream must not hold up the shutdown: the process still ends in time and with code
    // 0.
    const auto status = server->process.wait(10s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
}

TEST_F(EventStreamTest, StreamsTakeTheTokenOfEveryRequest) {
    const std::string token = "stream-t0ken";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the server starts. The token ends with a newline in the file but not in the request, and the
    // two must still match.
    std::ofstream(dir_.path() / "token") << token << "\n";
    auto server = startStore(db(), {"--auth-token-file", (dir_.path() / "token").string()});
    ASSERT_TRUE(server) << server.error();
    Connection refused(server->port);
    refused.send(requestText("GET", "/a.json", {}, kStreamHeader));
    // A refusal is an ordinary answer and not a stream, so it is read whole here; openStream would
    // expect a 200.
    EXPECT_EQ(refused.receive().status, 401u);
    Connection stream = openStream(server->port, "/a.json?auth=" + token);
    EXPECT_EQ(stream.receiveEvent()->name, "put");
}

TEST_F(EventStreamTest, WithoutStreamsAStreamedReadIsAnsweredPlainly) {
    auto server = startStore(db(), {"--no-streams"});
    ASSERT_TRUE(server) << server.error();
    write(server->port, "PUT", "/a.json", R"({"b":1})");
    Connection connection(server->port);
    connection.send(requestText("GET", "/a.json", {}, kStreamHeader));
    const Answer answer = connection.receive();
    EXPECT_EQ(answer.status, 200u);
    // The request asks for a stream as the others do, but the answer is complete JSON with the
    // current value, which a client can tell by the content type.
    EXPECT_EQ(answer.headers.at("content-type"), "application/json");
    EXPECT_EQ(answer.body, R"({"b":1})");
}

}  // namespace
}  // namespace kl::store::testing
