// knightline-store's command line, its pid file, the token and HTTPS.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "store/committer.h"
#include "store/http_server.h"
#include "store/record_tree.h"
#include "store/request_handler.h"
#include "store/sqlite_storage.h"
#include "tests/store/raw_http.h"
#include "tests/store/test_certificate.h"
#include "tests/support/child_process.h"
#include "tests/support/scratch_directory.h"

namespace kl::store::testing {
namespace {

using namespace std::chrono_literals;
using kl::testing::ChildProcess;
using kl::testing::startStore;

// dir_ refers into scratch_, so scratch_ must stay declared first. Each test gets a fresh fixture
// and so a directory of its own.
class StoreOptionsTest : public ::testing::Test {
  protected:
    kl::testing::ScratchDirectory scratch_{"kl_store_opt"};
    const std::filesystem::path& dir_ = scratch_.path();
};

// Runs the real binary once per row. It must end by itself with the row's code, name the problem
// in its first error line, print nothing on stdout and create neither the database nor the missing
// directory.
TEST_F(StoreOptionsTest, UsageErrorsExit2NamingTheProblemBeforeAnyFileIsMade) {
    // A port that is taken: the listener fails before the database is made.
    const int taken = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port is left at 0, so the kernel chooses a free one and getsockname() reads it back. The
    // socket has to stay open and listening until the loop is done, or the store could take the
    // port.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string takenPort = std::to_string(ntohs(address.sin_port));

    const std::string db = (dir_ / "store.db").string();
    struct Row {
        std::vector<std::string> args;
        int code;
        std::string named;
    };
    // Code 1 is expected where the arguments parse but something they name cannot be used: the
    // index file, token file, port or certificate. The other rows expect 2, among them a database
    // whose directory does not exist.
    const Row rows[] = {
        {{"--db", db, "--bogus"}, 2, "--bogus"},
        {{"--db", db, "--port"}, 2, "--port"},
        {{"--db", db, "--port", "70000"}, 2, "--port"},
        {{"--db", db, "--threads", "0"}, 2, "--threads"},
        {{"--db", db, "--max-connections", "0"}, 2, "not in range 1 to 1048576"},
        {{"--db", db, "--indexes", (dir_ / "none.json").string()}, 1, "index file"},
        {{"--db", db, "--listen", "localhost:80"}, 2, "--listen"},
        {{"--db", db, "--listen", "300.1.1.1"}, 2, "--listen"},
        {{"--db", (dir_ / "missing" / "store.db").string()}, 2, "missing"},
        {{"--db", db, "--tls-cert", "c.pem"}, 2, "--tls-key"},
        {{"--db", db, "--auth-token-file", (dir_ / "none").string()}, 1, "token file"},
        {{"--db", db, "--listen", "127.0.0.1", "--port", takenPort}, 1, "cannot listen"},
        {{"--db", db, "--tls-cert", (dir_ / "no.pem").string(), "--tls-key",
          (dir_ / "no.pem").string()},
         1,
         "certificate"},
    };
    for (const Row& row : rows) {
        std::string shown;
        for (const auto& arg : row.args) {
            shown += arg + " ";
        }
        auto child = ChildProcess::start("knightline-store", row.args);
        ASSERT_TRUE(child) << child.error();
        // wait() also gathers the child's output, so the error and output lines are complete only
        // after it. A store that went on to serve would not end in 10 seconds and would fail here.
        const auto ended = child->wait(10s);
        ASSERT_TRUE(ended) << shown;
        EXPECT_EQ(ended->code, row.code) << shown;
        const auto errors = child->errorLines();
        ASSERT_FALSE(errors.empty()) << shown;
        EXPECT_NE(errors[0].find(row.named), std::string::npos) << shown << "-> " << errors[0];
        EXPECT_TRUE(child->remainingLines().empty()) << shown;
        EXPECT_FALSE(std::filesystem::exists(db)) << shown;
        EXPECT_FALSE(std::filesystem::exists(dir_ / "missing")) << shown;
    }
    ::close(taken);
}

TEST_F(StoreOptionsTest, ThePidFileIsThereWhileTheServerListens) {
    const auto pidFile = dir_ / "store.pid";
    auto server = startStore(dir_ / "store.db", {"--pid-file", pidFile.string()});
    ASSERT_TRUE(server) << server.error();
    std::ifstream in(pidFile);
    pid_t pid = 0;
    in >> pid;
    EXPECT_EQ(pid, server->process.pid());
    server->process.kill(SIGTERM);
    // kill() with SIGTERM only sends the signal; wait() reaps the child. Code 0 shows that the
    // store handled the signal, since dying from it would give code -1.
    const auto ended = server->process.wait(10s);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 0);
    EXPECT_FALSE(std::filesystem::exists(pidFile));
}

TEST_F(StoreOptionsTest, TheTokenIsRequiredAndNeverLogged) {
    const std::string token = "Tok3n-never-logged";
    // The temporary stream is flushed and closed at the end of this statement, before the store
    // starts. The requests below leave out the file's final newline, so the store must not count
    // it as part of the token.
    std::ofstream(dir_ / "token") << token << "\n";
    auto server = startStore(dir_ / "store.db",
                             {"--auth-token-file", (dir_ / "token").string(), "--access-log"});
    ASSERT_TRUE(server) << server.error();
    {
        // Answered once the headers are read: the body is never taken in, so the connection
        // closes.
        Connection refusing(server->port);
        Answer refused = refusing.request("PUT", "/a.json", "1");
        EXPECT_EQ(refused.status, 401u);
        EXPECT_EQ(refused.headers["www-authenticate"], "Bearer");
        EXPECT_EQ(refused.headers["connection"], "close");
    }
    Connection connection(server->port);
    // The null answer also shows that the refused PUT stored nothing.
    EXPECT_EQ(connection.request("GET", "/a.json?auth=" + token).body, "null");
    // The token goes in as a header here and in the query of the GETs around it, so the log is
    // searched after both forms were used.
    connection.send(requestText("PUT", "/a.json", "2", "Authorization: Bearer " + token + "\r\n"));
    EXPECT_EQ(connection.receive().status, 200u);
    EXPECT_EQ(connection.request("GET", "/a.json?auth=" + token).body, "2");
    server->process.kill(SIGTERM);
    ASSERT_TRUE(server->process.wait(10s));
    const auto log = server->process.errorLines();
    // Four requests were sent: the refused PUT, then a GET, a PUT and a GET. Without this minimum
    // the search below would pass on an empty log.
    EXPECT_GE(log.size(), 4u);
    for (const std::string& line : log) {
        EXPECT_EQ(line.find(token), std::string::npos) << line;
    }
}

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

// The server in this process, as the load tool runs it.
class InProcessStore {
  public:
    explicit InProcessStore(ServerOptions options)
        : storage_(std::move(SqliteStorage::open({":memory:", false}).value())),
          committer_(tree_, *storage_),
          handler_(tree_, committer_),
          http_(std::move(options)) {}

    // Listening comes first, so on failure no thread has been started and the caller gets the
    // error. The committer starts before the network thread, so that it is there for the first
    // request.
    std::expected<std::string, std::string> start() {
        auto url = http_.listen();
        if (url) {
            committer_.start();
            thread_ = std::thread([this] { http_.run(handler_); });
        }
        return url;
    }

    // The order matters: stop() makes run() return, the join waits for that, and only then is the
    // committer stopped, because the handler uses it. The thread is not joinable when start()
    // failed, and destroying a joinable std::thread would terminate the process.
    ~InProcessStore() {
        http_.stop();
        if (thread_.joinable()) {
            thread_.join();
        }
        committer_.stop();
    }

  private:
    // Members are built in this order and destroyed in reverse. tree_ and storage_ go into
    // committer_, and committer_ into handler_, so each must be declared before its users.
    RecordTree tree_;
    std::unique_ptr<SqliteStorage> storage_;
    Committer committer_;
    RequestHandler handler_;
    HttpServer http_;
    std::thread thread_;
};

TEST_F(StoreOptionsTest, ServesHttpsWithTheGivenCertificateAndStopsInProcess) {
    ASSERT_TRUE(writeTestCertificate(dir_));
    ServerOptions options;
    options.port = 0;
    options.tlsCertificate = (dir_ / "cert.pem").string();
    options.tlsKey = (dir_ / "key.pem").string();
    auto store = std::make_unique<InProcessStore>(options);
    const auto url = store->start();
    ASSERT_TRUE(url) << url.error();
    ASSERT_TRUE(url->starts_with("https://127.0.0.1:")) << *url;
    // The last colon stands before the port, and stoi() stops at the first character that is not a
    // digit, so a tail of 40123/ gives 40123.
    const auto port = static_cast<unsigned short>(std::stoi(url->substr(url->rfind(':') + 1)));

    asio::io_context io;
    asio::ssl::context tls(asio::ssl::context::tls_client);
    // A self-signed certificate is its own trust root. With verify_peer the handshake throws if
    // the server presents a different one.
    tls.load_verify_file(options.tlsCertificate);
    tls.set_verify_mode(asio::ssl::verify_peer);
    beast::ssl_stream<beast::tcp_stream> stream(io, tls);
    beast::get_lowest_layer(stream).connect({asio::ip::make_address("127.0.0.1"), port});
    stream.handshake(asio::ssl::stream_base::client);
    // Sends one request on the shared TLS stream and reads the whole answer; failures throw.
    // Dropping the buffer after each call works because no further request is sent before the
    // answer is read.
    const auto exchange = [&](http::verb verb, const char* target, std::string body) {
        http::request<http::string_body> request{verb, target, 11};
        request.set(http::field::host, "127.0.0.1");
        request.body() = std::move(body);
        request.prepare_payload();
        http::write(stream, request);
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(stream, buffer, response);
        return response;
    };
    EXPECT_EQ(exchange(http::verb::put, "/s/a.json", R"({"k":1})").body(), R"({"k":1})");
    EXPECT_EQ(exchange(http::verb::get, "/s/.json", "").body(), R"({"a":{"k":1}})");

    // Plain HTTP on the same port gets no answer.
    Connection plain(port);
    plain.send(requestText("GET", "/s.json"));
    EXPECT_EQ(plain.receive(2s).status, 0u);

    store.reset();  // stop() and return from run() with a connection still open
}

}  // namespace
}  // namespace kl::store::testing

namespace kl::store::testing {
namespace {

// Linux keeps one entry per thread in the task directory of a process. The iterator throws if the
// process is gone.
std::size_t threadsNow(pid_t pid) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        ++count;
    }
    return count;
}

// The thread count once it has stood still for a while: a thread may still be starting
// when the store prints its line, the more so on a loaded machine.
std::size_t threadsOf(pid_t pid) {
    std::size_t count = threadsNow(pid);
    // Five equal samples in a row, 50 ms apart, end the loop, and a change starts the count again.
    // Readings of 3, 5, 5, 5, 5, 5, 5 end after six tries with 5. After 100 tries, about five
    // seconds, the latest count is returned even if it still changes.
    for (int still = 0, tries = 0; still < 5 && tries < 100; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::size_t now = threadsNow(pid);
        still = now == count ? still + 1 : 0;
        count = now;
    }
    return count;
}

// Pinned to one CPU, the store starts one network thread, not one per CPU of the machine.
TEST_F(StoreOptionsTest, TheDefaultThreadCountFollowsTheCpusTheProcessMayUse) {
    std::size_t counts[2] = {};
    const std::vector<std::string> extras[2] = {{}, {"--threads", "1"}};
    for (int i = 0; i < 2; ++i) {
        const auto db = (dir_ / ("store" + std::to_string(i) + ".db")).string();
        // taskset pins itself to CPU 0 and then replaces itself with the store, so the child's pid
        // is the store's. It would search PATH for a bare name, hence the full path from
        // binPath().
        std::vector<std::string> args = {
            "-c", "0", kl::testing::binPath("knightline-store"), "--port", "0", "--db", db};
        args.insert(args.end(), extras[i].begin(), extras[i].end());
        auto child = ChildProcess::start("/usr/bin/taskset", args);
        ASSERT_TRUE(child) << child.error();
        const auto line = child->readLine(20s);
        ASSERT_TRUE(line && line->starts_with("listening on")) << line.value_or("no line");
        counts[i] = threadsOf(child->pid());
    }
    // Comparing with a run given one thread explicitly avoids fixing how many other threads the
    // store has.
    EXPECT_EQ(counts[0], counts[1]);
}

}  // namespace
}  // namespace kl::store::testing
