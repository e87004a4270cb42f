/*
 * Runs the curl-backed client against real loopback sockets and checks both what reaches the
 * server and what comes back to the caller. Each test makes a server or a bare listener, a
 * MainQueue and a client; the client's answers are posted to the queue, and the callbacks run when
 * the test thread drains it, usually through drainUntil. That is why the vectors and counters the
 * callbacks fill need no lock. EchoServer works on a thread of its own and shares its record of
 * requests under a mutex. Silent or closed listeners stand in for stores that hang or refuse.
 */
#include "platform/curl_http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "tests/platform/drain_until.h"
#include "tests/platform/loopback_listener.h"

using namespace kl;

namespace {

// One request as the server parsed it. `headers` holds the whole head, request line included, and
// keeps the CRLF of its last line, so a test can search for "\r\nName: value\r\n" wherever the
// header stands.
struct SeenRequest {
    std::string method;
    std::string target;
    std::string headers;
    std::string body;
};

// Just enough HTTP/1.1 to check what the client sends: requests with Content-Length
// bodies, answered 200 with "<METHOD> <target>" as body, on kept-alive connections, each
// answer `answerDelay` after the one before.
class EchoServer {
  public:
    // The thread starts inside the initialiser list and uses the other members at once, which
    // works because thread_ is declared last.
    explicit EchoServer(std::chrono::milliseconds answerDelay = {})
        : answerDelay_(answerDelay), thread_([this] { run(); }) {}
    // run() looks at stop_ between polls of at most 20 ms, so the join normally waits about that
    // long, plus the delay of any answers still being given.
    ~EchoServer() {
        stop_ = true;
        thread_.join();
    }
    std::string url(const std::string& path) const { return listener_.url(path); }
    int connections() const { return connections_; }
    // Returns a copy made under the lock, because the server thread may append while the test
    // looks at the result.
    std::vector<SeenRequest> seen() {
        std::lock_guard lock(mutex_);
        return seen_;
    }

  private:
    void run() {
        std::vector<int> clients;
        // Runs parallel to `clients`: buffers[k] holds the bytes of clients[k] that do not yet
        // make up a whole request. Clients are not removed before the thread ends, so the indexes
        // stay matched.
        std::vector<std::string> buffers;
        while (!stop_) {
            // Rebuilt every round with the listener at index 0, so the client at fds[i] has its
            // bytes in buffers[i - 1].
            std::vector<pollfd> fds{{listener_.fd(), POLLIN, 0}};
            for (int c : clients) {
                fds.push_back({c, POLLIN, 0});
            }
            // The short time-out lets the loop notice stop_ even when no socket has anything to
            // say.
            if (::poll(fds.data(), fds.size(), 20) <= 0) {
                continue;
            }
            if (fds[0].revents & POLLIN) {
                clients.push_back(::accept(listener_.fd(), nullptr, nullptr));
                buffers.emplace_back();
                ++connections_;
            }
            // A client accepted just above is not in `fds` yet; it is first polled in the next
            // round.
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP))) {
                    continue;
                }
                char chunk[4096];
                ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
                if (n <= 0) {
                    continue;
                }
                buffers[i - 1].append(chunk, static_cast<std::size_t>(n));
                answerComplete(fds[i].fd, buffers[i - 1]);
            }
        }
        for (int c : clients) {
            ::close(c);
        }
    }

    // Answers every whole request at the front of the buffer and leaves the rest for a later read.
    // A request may come in several pieces, and one read may hold more than one, hence the loop.
    void answerComplete(int fd, std::string& buffer) {
        for (;;) {
            auto end = buffer.find("\r\n\r\n");
            if (end == std::string::npos) {
                return;
            }
            // `end` is where the blank line's CRLFCRLF begins; the two extra characters keep the
            // CRLF that closes the last header line.
            std::string head = buffer.substr(0, end + 2);
            // Without a Content-Length the body counts as empty, as for a plain GET.
            std::size_t length = 0;
            auto cl = head.find("Content-Length: ");
            if (cl != std::string::npos) {
                // 16 is the length of "Content-Length: ", so the parse starts at the first digit.
                length = std::strtoul(head.c_str() + cl + 16, nullptr, 10);
            }
            // The 4 covers CRLFCRLF. With the head ending at 80 and an 11-byte body, 95 bytes are
            // needed; with fewer, the buffer stays untouched until more arrive.
            if (buffer.size() < end + 4 + length) {
                return;
            }
            SeenRequest req;
            auto sp1 = head.find(' ');
            // For "PUT /users/bob.json HTTP/1.1" the spaces are at 3 and 19, which gives a target
            // of 19 - 3 - 1 = 15 characters from position 4.
            auto sp2 = head.find(' ', sp1 + 1);
            req.method = head.substr(0, sp1);
            req.target = head.substr(sp1 + 1, sp2 - sp1 - 1);
            req.headers = head;
            req.body = buffer.substr(end + 4, length);
            buffer.erase(0, end + 4 + length);
            const std::string body = req.method + " " + req.target;
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                "Content-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body;
            {
                // The request is recorded before its answer is written, so a test that has
                // received an answer is sure to find the request in seen().
                std::lock_guard lock(mutex_);
                seen_.push_back(std::move(req));
            }
            // This holds up the server's only thread, so answers are spaced out across all
            // connections together, not for each one separately.
            std::this_thread::sleep_for(answerDelay_);
            [[maybe_unused]] auto written = ::write(fd, answer.data(), answer.size());
        }
    }

    Listener listener_;
    const std::chrono::milliseconds answerDelay_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::mutex mutex_;
    std::vector<SeenRequest> seen_;
    // Must stay the last member: members are initialised in the order declared, and run() needs
    // the listener, the flag, the mutex and the vector ready.
    std::thread thread_;
};

// The default time-out is read from a default-made CurlHttpOptions, so a test that sets only the
// connections keeps the client's own time-out.
CurlHttpOptions limits(long connections,
                       double timeoutSeconds = CurlHttpOptions{}.totalTimeoutSeconds) {
    CurlHttpOptions options;
    options.maxHostConnections = connections;
    options.totalTimeoutSeconds = timeoutSeconds;
    return options;
}

CurlHttpOptions withToken(std::string token, std::vector<std::string> origins = {}) {
    CurlHttpOptions options;
    options.bearerToken = std::move(token);
    options.tokenOrigins = std::move(origins);
    return options;
}

TEST(CurlHttpClient, SendsMethodsAndBodiesOnOneKeptAliveConnection) {
    EchoServer server;
    MainQueue queue;
    CurlHttpClient client(queue);
    std::vector<HttpResponse> answers;
    auto collect = [&](HttpResponse r) { answers.push_back(std::move(r)); };

    // One at a time, so that every request can reuse the connection of the one before.
    client.put(server.url("/users/bob.json"), R"({"Coins":5})", collect);
    ASSERT_TRUE(drainUntil(queue, [&] { return answers.size() == 1; }));
    client.get(server.url("/users/bob.json"), collect);
    ASSERT_TRUE(drainUntil(queue, [&] { return answers.size() == 2; }));
    client.del(server.url("/users/bob.json"), collect);
    ASSERT_TRUE(drainUntil(queue, [&] { return answers.size() == 3; }));

    for (const HttpResponse& r : answers) {
        EXPECT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.status, 200);
    }
    EXPECT_EQ(answers[0].body, "PUT /users/bob.json");
    EXPECT_EQ(answers[1].body, "GET /users/bob.json");
    EXPECT_EQ(answers[2].body, "DELETE /users/bob.json");

    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].body, R"({"Coins":5})");
    EXPECT_NE(seen[0].headers.find("Content-Type: application/json"), std::string::npos);
    // The server sends no interim 100 answer, so a client that announced its body with Expect
    // would be waiting for something that does not come.
    EXPECT_EQ(seen[0].headers.find("Expect:"), std::string::npos);
    EXPECT_EQ(seen[2].body, "");
    // Three requests over one accepted connection show that it was kept alive between them.
    EXPECT_EQ(server.connections(), 1);
}

TEST(CurlHttpClient, ClosedPortFailsOnTheMainThread) {
    Listener closed;
    const std::string url = closed.url("/users/bob.json");
    // Binding first and then closing yields a port number on which nothing listens any more, so
    // connecting is refused.
    closed.close();

    MainQueue queue;
    CurlHttpClient client(queue);
    std::vector<HttpResponse> answers;
    // Filled together with `answers`, so threads[i] is the thread that delivered answers[i].
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 3; ++i) {
        client.get(url, [&](HttpResponse r) {
            answers.push_back(std::move(r));
            threads.push_back(std::this_thread::get_id());
        });
    }
    ASSERT_TRUE(drainUntil(queue, [&] { return answers.size() == 3; }));
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_FALSE(answers[i].transportOk);
        EXPECT_FALSE(answers[i].ok());
        // No HTTP answer came, so there is no status to report, and the reason is in `error`.
        EXPECT_EQ(answers[i].status, 0);
        EXPECT_FALSE(answers[i].error.empty());
        EXPECT_EQ(threads[i], std::this_thread::get_id());
    }
}

// Far more requests at once than connections: they wait their turn and all get through,
// on the same few connections.
TEST(CurlHttpClient, RequestsBeyondTheConnectionsWaitAndAllSucceedOnKeptAliveConnections) {
    EchoServer server;
    MainQueue queue;
    CurlHttpClient client(queue, limits(4));
    constexpr int count = 300;
    // The slots are made beforehand and filled by request number, since answers over four
    // connections may arrive in any order. The vector's size therefore says nothing about
    // progress, and `answered` counts instead.
    std::vector<HttpResponse> answers(count);
    int answered = 0;
    for (int i = 0; i < count; ++i) {
        client.get(server.url("/users/u" + std::to_string(i) + ".json"), [&, i](HttpResponse r) {
            answers[i] = std::move(r);
            ++answered;
        });
    }
    ASSERT_TRUE(drainUntil(queue, [&] { return answered == count; }));
    for (int i = 0; i < count; ++i) {
        // ASSERT rather than EXPECT, so a general failure stops at the first bad request instead
        // of printing up to 300.
        ASSERT_TRUE(answers[i].ok()) << i << ": " << answers[i].error;
        ASSERT_EQ(answers[i].body, "GET /users/u" + std::to_string(i) + ".json");
    }
    EXPECT_LE(server.connections(), 4);
    EXPECT_EQ(client.connectionsOpened(), static_cast<std::size_t>(server.connections()));
}

// One connection, answers 150 ms apart, a time-out of 600 ms: the last requests wait
// longer than that before they are sent, and must not time out for it.
TEST(CurlHttpClient, TimeOutCountsFromSendingNotFromQueueing) {
    EchoServer server(std::chrono::milliseconds(150));
    MainQueue queue;
    // The seventh request is sent only after six answers, at about 6 * 150 = 900 ms, well past 600
    // ms. Once sent it needs about 150 ms, so it passes only if its time starts at sending.
    CurlHttpClient client(queue, limits(1, 0.6));
    std::vector<HttpResponse> answers;
    for (int i = 0; i < 7; ++i) {
        // The body is the request's number, which lets the server's record show the order of
        // sending.
        client.put(server.url("/games1/bob.json"), std::to_string(i),
                   [&](HttpResponse r) { answers.push_back(std::move(r)); });
    }
    ASSERT_TRUE(drainUntil(queue, [&] { return answers.size() == 7; }));
    for (const HttpResponse& r : answers) {
        EXPECT_TRUE(r.ok()) << r.error;
    }
    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 7u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].body, std::to_string(i)) << "sent in the order made";
    }
}

TEST(CurlHttpClient, RequestsWaitingForAnUnreachableStoreFailAtOnceWithTheReason) {
    Listener closed;
    const std::string url = closed.url("/users/bob.json");
    closed.close();
    MainQueue queue;
    CurlHttpClient client(queue, limits(2));
    std::vector<HttpResponse> answers;
    for (int i = 0; i < 50; ++i) {
        client.get(url, [&](HttpResponse r) { answers.push_back(std::move(r)); });
    }
    ASSERT_TRUE(drainUntil(queue, [&] { return answers.size() == 50; }));
    int unreachable = 0;
    for (const HttpResponse& r : answers) {
        EXPECT_FALSE(r.transportOk);
        // Only the requests still waiting get this prefix; those already being tried may fail with
        // an error of their own. How many fall on each side depends on timing, so the check below
        // asks for one at least.
        unreachable += r.error.starts_with("store unreachable: ") ? 1 : 0;
    }
    EXPECT_GE(unreachable, 1) << answers.back().error;

    // The next request is tried again: the store may be back.
    EchoServer server;
    client.get(server.url("/users/bob.json"), [&](HttpResponse r) { answers.push_back(r); });
    ASSERT_TRUE(drainUntil(queue, [&] { return answers.size() == 51; }));
    EXPECT_TRUE(answers.back().ok()) << answers.back().error;
}

// A listener that never accepts: connections complete in the kernel, answers never come.
// That store is reachable but silent, so the waiting request is sent and times out too.
TEST(CurlHttpClient, SilentServerTimesOutEveryRequestOneAfterAnother) {
    Listener silent;
    MainQueue queue;
    // Two requests take both connections and time out after about 0.3 s; the third is sent only
    // then and ends at about 0.6 s.
    CurlHttpClient client(queue, limits(2, 0.3));
    std::vector<HttpResponse> answers;
    for (int i = 0; i < 3; ++i) {
        client.get(silent.url("/slow.json"), [&](HttpResponse r) { answers.push_back(r); });
    }
    EXPECT_EQ(queue.drain(0.0), 0u) << "nothing is refused before it is tried";
    ASSERT_TRUE(drainUntil(queue, [&] { return answers.size() == 3; }));
    for (const HttpResponse& r : answers) {
        EXPECT_FALSE(r.transportOk);
        EXPECT_FALSE(r.error.starts_with("store unreachable")) << r.error;
    }
}

TEST(CurlHttpClient, BearerTokenGoesWithEveryRequestAndOnlyWhenSet) {
    EchoServer server;
    MainQueue queue;
    // This client and the next share the queue and the server and differ only in the token, so a
    // header in the wrong place can come only from the client's options.
    CurlHttpClient locked(queue, withToken("s3cr3t-T0ken_.~+/=", {server.url("/users/")}));
    CurlHttpClient open(queue);
    int answered = 0;
    auto count = [&](HttpResponse r) {
        EXPECT_TRUE(r.ok()) << r.error;
        ++answered;
    };
    locked.put(server.url("/users/a.json"), "{}", count);
    locked.get(server.url("/users/a.json"), count);
    locked.del(server.url("/users/a.json"), count);
    // All three must be answered before the other client sends, so that seen[3] is surely the
    // request without a token.
    ASSERT_TRUE(drainUntil(queue, [&] { return answered == 3; }));
    open.get(server.url("/users/b.json"), count);
    ASSERT_TRUE(drainUntil(queue, [&] { return answered == 4; }));

    auto seen = server.seen();
    ASSERT_EQ(seen.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        // The CRLF on both sides makes this match a whole header line, with the token's
        // punctuation unchanged.
        EXPECT_NE(seen[i].headers.find("\r\nAuthorization: Bearer s3cr3t-T0ken_.~+/=\r\n"),
                  std::string::npos)
            << seen[i].headers;
    }
    EXPECT_EQ(seen[3].headers.find("Authorization"), std::string::npos) << seen[3].headers;
}

// Further headers go as given; one that could end its line early is never sent.
TEST(CurlHttpClient, FurtherHeadersGoAsGivenAndABrokenOneFailsUnsent) {
    EchoServer server;
    MainQueue queue;
    CurlHttpClient client(queue);
    std::vector<HttpResponse> answers;
    auto keep = [&](HttpResponse r) { answers.push_back(std::move(r)); };
    HttpRequest keyed{HttpMethod::Put, server.url("/users/a.json"), "{}"};
    keyed.headers = {{"X-Owner-Key", std::string(64, 'f')}};
    client.request(keyed, keep);
    // In turn: a value that would start a second header, a value with a bare line feed, a name
    // with a space, a name with a colon, and an empty name.
    for (const HttpHeader& broken :
         {HttpHeader{"X-Owner-Key", "ab\r\nX-Evil: 1"}, HttpHeader{"X-Owner-Key", "ab\ncd"},
          HttpHeader{"Bad Name", "x"}, HttpHeader{"A:B", "x"}, HttpHeader{"", "x"}}) {
        HttpRequest request{HttpMethod::Get, server.url("/users/b.json")};
        request.headers = {broken};
        client.request(request, keep);
    }
    // One good request and five broken ones: each of them must be answered, the refused ones too.
    ASSERT_TRUE(drainUntil(queue, [&] { return answers.size() == 6; }));
    const auto seen = server.seen();
    // A request is recorded before it is answered, so with six answers in hand any broken one that
    // had been sent would show here.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].headers.find("\r\nX-Owner-Key: " + std::string(64, 'f') + "\r\n"),
              std::string::npos)
        << seen[0].headers;
    EXPECT_EQ(
        std::count_if(answers.begin(), answers.end(), [](const HttpResponse& r) { return r.ok(); }),
        1);
}

// A record may name any server: the token goes only to the servers it was given for,
// however their addresses are spelt.
TEST(CurlHttpClient, BearerTokenGoesOnlyToItsOrigins) {
    EchoServer store;
    EchoServer foreign;
    MainQueue queue;
    const std::string storeUrl = store.url("/");
    const std::string upperCase = "HTTP://LOCALHOST:" + storeUrl.substr(storeUrl.rfind(':') + 1);
    // The origin names /games1/ while the request goes to /users/: scheme, host and port decide,
    // not the path.
    CurlHttpClient client(queue, withToken("s3cr3t", {upperCase + "games1/"}));
    int answered = 0;
    auto count = [&](HttpResponse r) {
        EXPECT_TRUE(r.ok()) << r.error;
        ++answered;
    };
    client.put(store.url("/users/a.json"), "{}", count);
    client.put(foreign.url("/users/a.json"), "{}", count);
    ASSERT_TRUE(drainUntil(queue, [&] { return answered == 2; }));
    ASSERT_EQ(store.seen().size(), 1u);
    ASSERT_EQ(foreign.seen().size(), 1u);
    EXPECT_NE(store.seen()[0].headers.find("Authorization: Bearer s3cr3t"), std::string::npos);
    EXPECT_EQ(foreign.seen()[0].headers.find("Authorization"), std::string::npos)
        << foreign.seen()[0].headers;
}

// The token's origin written as another spelling of the store's numeric host.
TEST(CurlHttpClient, BearerTokenOriginMayBeAnySpellingOfTheHost) {
    EchoServer store;
    const std::string storeUrl = store.url("/");
    const std::string port = storeUrl.substr(storeUrl.rfind(':') + 1);
    for (const std::string host : {"2130706433", "0x7f.1", "[::ffff:7f00:1]"}) {
        SCOPED_TRACE(host);
        MainQueue queue;
        CurlHttpClient client(queue, withToken("s3cr3t", {"http://" + host + ":" + port}));
        bool answered = false;
        client.put(store.url("/users/a.json"), "{}", [&](HttpResponse r) {
            EXPECT_TRUE(r.ok()) << r.error;
            answered = true;
        });
        ASSERT_TRUE(drainUntil(queue, [&] { return answered; }));
        // The store serves all rounds of the loop, so the newest request is the one of this
        // spelling.
        EXPECT_NE(store.seen().back().headers.find("Authorization: Bearer s3cr3t"),
                  std::string::npos);
    }
}

// A token that would end the header line could add headers of its own: refused, and the
// reason does not repeat the token.
TEST(CurlHttpClient, TokenThatIsNoHeaderValueFailsEveryRequestUnsent) {
    EchoServer server;
    MainQueue queue;
    CurlHttpClient client(queue, withToken("abc\r\nX-Admin: yes"));
    std::optional<HttpResponse> answer;
    client.get(server.url("/users/a.json"), [&](HttpResponse r) { answer = std::move(r); });
    ASSERT_TRUE(drainUntil(queue, [&] { return answer.has_value(); }));
    EXPECT_FALSE(answer->transportOk);
    EXPECT_FALSE(answer->error.empty());
    EXPECT_EQ(answer->error.find("abc"), std::string::npos);
    // Gives a request sent by mistake time to reach the server before the record is checked for
    // being empty.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(server.seen().empty());
}

TEST(CurlHttpClient, DestroyingTheClientDropsPendingRequests) {
    Listener silent;
    MainQueue queue;
    int called = 0;
    {
        CurlHttpClient client(queue);
        for (int i = 0; i < 10; ++i) {
            client.get(silent.url("/slow.json"), [&](HttpResponse) { ++called; });
        }
        // Lets the client's work get under way, so that destroying it meets requests in progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Runs whatever the client may have left in the queue; a callback that survived it would raise
    // `called`.
    queue.drain(1e9);
    EXPECT_EQ(called, 0);
    EXPECT_EQ(queue.pending(), 0u);
}

}  // namespace
