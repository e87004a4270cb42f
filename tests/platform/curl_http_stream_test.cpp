// The curl client's streamed GETs against a small in-test server on loopback.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/curl_http_client.h"
#include "tests/platform/drain_until.h"
#include "tests/platform/stream_server.h"

using namespace kl;

namespace {

using namespace std::chrono_literals;

// What one stream handed back, and on which thread.
struct Seen {
    std::vector<HttpStreamEvent> events;
    // Stays empty until the end handler runs, so has_value() tells whether the stream is over.
    std::optional<HttpResponse> end;
    bool offThread = false;

    // Both handlers hold `this`, so a Seen must stay where it is and outlive any delivery. The
    // first takes each event, the second the final response.
    HttpStreamHandlers handlers() {
        return {[this](HttpStreamEvent e) {
                    // Or-ing keeps the flag set once a single call came on the wrong thread,
                    // whatever later calls do.
                    offThread |= std::this_thread::get_id() != mainThread;
                    events.push_back(std::move(e));
                },
                [this](HttpResponse r) {
                    offThread |= std::this_thread::get_id() != mainThread;
                    end = std::move(r);
                }};
    }
    // Taken when the Seen is made, so it must be made on the thread that will drain the queue.
    std::thread::id mainThread = std::this_thread::get_id();
};

TEST(CurlHttpStream, EventsArriveInOrderOnTheMainThreadAndACloseEndsTheStream) {
    StreamServer server;
    MainQueue queue;
    CurlHttpOptions options;
    options.bearerToken = "t0ken";
    options.tokenOrigins = {server.url("/")};
    CurlHttpClient client(queue, options);
    Seen seen;
    HttpRequest request{HttpMethod::Get, server.url("/games1/bob.json")};
    request.headers = {{"X-Owner-Key", "k3y"}};
    HttpStream stream = client.stream(request, seen.handlers());
    // The server must have the stream open before the test starts sending events over it.
    ASSERT_TRUE(drainUntil(queue, [&] { return server.streamsOpen() == 1; }));

    // The first event uses CRLF line ends and the later ones bare LF. The cut inside "patch" makes
    // the client join a field name's value across two pieces.
    server.send("event: put\r\ndata: {\"path\":\"/\",\"data\":1}\r\n\r\nevent: pa");
    server.send("tch\ndata: {\"path\":\"/\",\n");
    // The second data line belongs to the same event and is joined to the first with a line feed.
    // The comment line yields no event, but keep-alive does, which makes three in all.
    server.send("data: \"data\":{\"a\":2}}\n\n: comment\nevent: keep-alive\ndata: null\n\n");
    ASSERT_TRUE(drainUntil(queue, [&] { return seen.events.size() == 3; }));
    EXPECT_EQ(seen.events[0].type, "put");
    EXPECT_EQ(seen.events[0].data, R"({"path":"/","data":1})");
    EXPECT_EQ(seen.events[1].type, "patch");
    EXPECT_EQ(seen.events[1].data, "{\"path\":\"/\",\n\"data\":{\"a\":2}}");
    EXPECT_EQ(seen.events[2].type, "keep-alive");

    server.closeStreams();
    ASSERT_TRUE(drainUntil(queue, [&] { return seen.end.has_value(); }));
    // The server closing an event stream is an ordinary end and not a transport failure, so the
    // status and content type of its head are still reported.
    EXPECT_TRUE(seen.end->transportOk) << seen.end->error;
    EXPECT_EQ(seen.end->status, 200);
    EXPECT_EQ(seen.end->contentType, "text/event-stream");
    EXPECT_FALSE(seen.offThread);

    // One head for the whole test: the stream was asked for once, with the token and the request's
    // own header on it.
    const auto heads = server.heads();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_NE(heads[0].find("GET /games1/bob.json HTTP/1.1"), std::string::npos);
    EXPECT_NE(heads[0].find("\r\nAccept: text/event-stream\r\n"), std::string::npos);
    EXPECT_NE(heads[0].find("\r\nAuthorization: Bearer t0ken\r\n"), std::string::npos);
    EXPECT_NE(heads[0].find("\r\nX-Owner-Key: k3y\r\n"), std::string::npos) << heads[0];
}

TEST(CurlHttpStream, APlainAnswerComesWholeAsTheEnd) {
    // A fixed answer that is not an event stream. Its body is eight characters of JSON and a line
    // feed, hence the length of 9.
    StreamServer server(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
        "Content-Length: 9\r\n\r\n{\"a\":10}\n");
    MainQueue queue;
    CurlHttpClient client(queue);
    Seen seen;
    HttpStream stream =
        client.stream({HttpMethod::Get, server.url("/users/a.json")}, seen.handlers());
    ASSERT_TRUE(drainUntil(queue, [&] { return seen.end.has_value(); }));
    EXPECT_TRUE(seen.end->ok()) << seen.end->error;
    EXPECT_EQ(seen.end->body, "{\"a\":10}\n");
    EXPECT_EQ(seen.end->contentType, "application/json");
    // The body went to the end handler alone and was not read as events.
    EXPECT_TRUE(seen.events.empty());
}

TEST(CurlHttpStream, AStreamSilentForItsAllowanceIsLostAKeptAliveOneIsNot) {
    StreamServer server;
    MainQueue queue;
    CurlHttpOptions options;
    // Short enough to run out within the test, yet eight times the 50 ms between the keep-alives
    // sent below.
    options.streamStallSeconds = 0.4;
    CurlHttpClient client(queue, options);
    Seen kept;
    HttpStream keptStream =
        client.stream({HttpMethod::Get, server.url("/kept.json")}, kept.handlers());
    ASSERT_TRUE(drainUntil(queue, [&] { return server.streamsOpen() == 1; }));
    Seen silent;
    // A second server that is sent nothing to pass on, so only the first stream has traffic while
    // both share one client and one allowance.
    StreamServer quiet;
    HttpStream silentStream =
        client.stream({HttpMethod::Get, quiet.url("/silent.json")}, silent.handlers());

    RealClock clock;
    // drainUntil cannot be used here, because keep-alives must go out between drains. The loop
    // stops once the silent stream is lost, or after 1.2 s, three times the allowance.
    while (clock.now() < 1.2 && !silent.end) {
        server.send("event: keep-alive\ndata: null\n\n");
        queue.drain(clock.now());
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(drainUntil(queue, [&] { return silent.end.has_value(); }));
    EXPECT_FALSE(silent.end->transportOk);
    EXPECT_NE(silent.end->error.find("stalled"), std::string::npos) << silent.end->error;
    // The first stream is older than the lost one, so its age did not end it: the traffic kept it
    // open.
    EXPECT_FALSE(kept.end.has_value());
    EXPECT_FALSE(kept.events.empty());
}

// An ended stream delivers nothing more, even events already waiting in the queue, and its
// connection is closed.
TEST(CurlHttpStream, EndingTheHandleDropsWhatIsQueuedAndClosesTheConnection) {
    StreamServer server;
    MainQueue queue;
    CurlHttpClient client(queue);
    Seen seen;
    HttpStream stream = client.stream({HttpMethod::Get, server.url("/a.json")}, seen.handlers());
    ASSERT_TRUE(drainUntil(queue, [&] { return server.streamsOpen() == 1; }));
    server.send("data: 1\n\n");
    RealClock clock;
    // Waits without draining, so that the event is in the queue but not yet delivered when the
    // handle is ended.
    while (queue.pending() == 0 && clock.now() < 10) {
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_GT(queue.pending(), 0u);

    // Moving passes the stream on: the old handle reports closed, the stream itself goes on, and
    // ending it is now up to `moved`.
    HttpStream moved = std::move(stream);
    EXPECT_FALSE(stream.open());
    EXPECT_TRUE(moved.open());
    moved.end();
    EXPECT_FALSE(moved.open());
    // This wait drains the queue too, so the waiting event gets its chance to run and must be
    // dropped.
    ASSERT_TRUE(drainUntil(queue, [&] { return server.closedByClient() == 1; }));
    queue.drain(1e9);
    EXPECT_TRUE(seen.events.empty());
    EXPECT_FALSE(seen.end.has_value());
}

TEST(CurlHttpStream, AnEventOverTheCapLosesTheStream) {
    StreamServer server;
    MainQueue queue;
    CurlHttpOptions options;
    options.maxEventBytes = 1000;
    CurlHttpClient client(queue, options);
    Seen seen;
    HttpStream stream = client.stream({HttpMethod::Get, server.url("/a.json")}, seen.handlers());
    ASSERT_TRUE(drainUntil(queue, [&] { return server.streamsOpen() == 1; }));
    // Both events go out in one piece: the small one fits under 1000 bytes, the second with its
    // 2000 characters does not.
    server.send("data: small\n\ndata: " + std::string(2000, 'x') + "\n\n");
    ASSERT_TRUE(drainUntil(queue, [&] { return seen.end.has_value(); }));
    // What was complete before the oversized event is still delivered; only then is the stream
    // lost.
    ASSERT_EQ(seen.events.size(), 1u);
    EXPECT_FALSE(seen.end->transportOk);
    EXPECT_NE(seen.end->error.find("too large"), std::string::npos) << seen.end->error;
}

// Streams hold their connections for good: requests to the same server still get theirs.
TEST(CurlHttpStream, StreamsDoNotTakeTheRequestsConnections) {
    StreamServer server;
    MainQueue queue;
    CurlHttpOptions options;
    // With a single connection for requests, the three GETs below could not be answered if a
    // stream were occupying it.
    options.maxHostConnections = 1;
    options.maxStreams = 2;
    CurlHttpClient client(queue, options);
    Seen first;
    Seen second;
    Seen third;
    HttpStream a = client.stream({HttpMethod::Get, server.url("/a.json")}, first.handlers());
    HttpStream b = client.stream({HttpMethod::Get, server.url("/b.json")}, second.handlers());
    // Both allowed streams must be up first, so that it is the third that goes over the limit of
    // 2.
    ASSERT_TRUE(drainUntil(queue, [&] { return server.streamsOpen() == 2; }));
    HttpStream c = client.stream({HttpMethod::Get, server.url("/c.json")}, third.handlers());
    int answered = 0;
    for (int i = 0; i < 3; ++i) {
        client.get(server.url("/plain.json"), [&](HttpResponse r) {
            EXPECT_TRUE(r.ok()) << r.error;
            ++answered;
        });
    }
    // The refused stream is told through its end handler, like any other loss, while the requests
    // go on.
    ASSERT_TRUE(drainUntil(queue, [&] { return answered == 3 && third.end.has_value(); }));
    EXPECT_NE(third.end->error.find("too many streams"), std::string::npos) << third.end->error;
    // Refusing the third stream leaves the two running ones alone.
    EXPECT_FALSE(first.end.has_value());
    EXPECT_FALSE(second.end.has_value());
}

TEST(CurlHttpStream, AHandleOutlivingItsClientEndsSafely) {
    StreamServer server;
    MainQueue queue;
    // Declared outside the block so that the handle is still there after the client's destructor
    // has run.
    HttpStream stream;
    Seen seen;
    {
        CurlHttpClient client(queue);
        stream = client.stream({HttpMethod::Get, server.url("/a.json")}, seen.handlers());
        ASSERT_TRUE(drainUntil(queue, [&] { return server.streamsOpen() == 1; }));
    }
    // The handle may still be ended when its client is gone; the end handler is not called,
    // neither by this nor by the client's destruction.
    stream.end();
    queue.drain(1e9);
    EXPECT_FALSE(seen.end.has_value());
}

}  // namespace
