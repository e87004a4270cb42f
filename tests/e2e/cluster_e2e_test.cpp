// Two devices play through the replicated store of scripts/cluster (front-ends behind a
// proxy, PostgreSQL under Patroni) while a front-end, or the database's primary, is killed
// mid-match: both end on the same board, and no write acknowledged before the kill is lost.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/device_process.h"
#include "tests/store/raw_http.h"
#include "tests/support/child_process.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using kl::store::testing::Connection;

// KL_SOURCE_DIR must be defined by the build, because the script is run from the source tree.
const std::filesystem::path kClusterScript =
    std::filesystem::path(KL_SOURCE_DIR) / "scripts/cluster";
constexpr int kClusterPorts = 60;  // scripts/cluster uses base+1 .. base+59

// Any missing tool makes startCluster skip the test instead of failing it. The paths are exact, so
// PostgreSQL in a folder other than this one counts as missing.
bool installed() {
    for (const char* tool : {"/usr/bin/etcd", "/usr/bin/patroni", "/usr/sbin/haproxy",
                             "/usr/lib/postgresql/15/bin/postgres"}) {
        if (!std::filesystem::exists(tool)) {
            return false;
        }
    }
    return true;
}

// Finds out by binding the loopback address and closing the socket at once, so the port is not
// reserved for the caller. A socket that can't be created also counts as not free, since bind then
// fails too.
bool portFree(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<unsigned short>(port));
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

// The first base from `first` on (in steps of 100) whose whole range is free.
int freeBase(int first) {
    // With first = 17000 this tries 17000, 17100 and so on to 18900, twenty bases. If 17023 is
    // taken, the inner loop stops there and 17100 is next; ranges of 60 ports in steps of 100
    // never overlap.
    for (int base = first; base < first + 2000; base += 100) {
        bool free = true;
        for (int port = base; port < base + kClusterPorts && free; ++port) {
            free = portFree(port);
        }
        if (free) {
            return base;
        }
    }
    // Zero tells startCluster that no range was free.
    return 0;
}

// Runs the script to its end and returns its first output line as JSON. args must not be empty,
// because the error message names its first element.
std::expected<json, std::string> runCluster(const std::vector<std::string>& args,
                                            std::chrono::seconds timeout) {
    std::vector<std::string> argv = {kClusterScript.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = kl::testing::ChildProcess::start("/usr/bin/python3", argv);
    if (!child) {
        return std::unexpected(child.error());
    }
    const auto status = child->wait(timeout);
    // After a timeout the script is killed, and the empty status is reported below as a failure
    // along with whatever errors it printed.
    if (!status) {
        child->kill(SIGKILL);
    }
    std::string errors;
    for (const std::string& line : child->errorLines()) {
        errors += line + "; ";
    }
    const auto lines = child->remainingLines();
    if (!status || status->code != 0) {
        return std::unexpected("cluster " + args.front() + " failed: " + errors);
    }
    // No output gives a JSON null, which is fine for a caller that only needs success; in
    // startCluster the check of the url then fails. Parsing is told not to throw.
    return lines.empty() ? json() : json::parse(lines.front(), nullptr, false);
}

unsigned short portOf(const std::string& address) {
    return static_cast<unsigned short>(std::stoi(address.substr(address.rfind(':') + 1)));
}

// Unique records written through the devices' address until stopped; those answered 200
// are kept to be read back.
class Writer {
  public:
    explicit Writer(unsigned short port)
        : port_(port), thread_([this] {
              // At 20 ms or more a round, 5000 rounds last at least 100 s. Each record has its own
              // connection, so one broken by the kill costs a single record, and a key that failed
              // is not tried again.
              for (int n = 0; n < 5000 && !stop_; ++n) {
                  Connection c(port_);
                  const std::string key = "w" + std::to_string(n);
                  // Only a 200 is a promise. A request that broke off may or may not have been
                  // stored, so its key is left out and the test claims nothing about it.
                  if (c.open() && c.request("PUT", "/acked/" + key + ".json", "1").status == 200) {
                      std::lock_guard lock(mutex_);
                      acknowledged_.push_back(key);
                  }
                  std::this_thread::sleep_for(20ms);
              }
          }) {}
    ~Writer() { finish(); }
    // May be called twice: after the first join the thread is no longer joinable. The destructor
    // relies on this, and it must join when an assertion leaves the test early, since destroying a
    // running std::thread ends the process.
    void finish() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // Returns a copy made under the lock; the list is final only after finish().
    std::vector<std::string> acknowledged() {
        std::lock_guard lock(mutex_);
        return acknowledged_;
    }

  private:
    unsigned short port_;
    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    std::vector<std::string> acknowledged_;
    // Declared last so that the flag, mutex and list exist before the thread that uses them
    // starts.
    std::thread thread_;
};

// startCluster fills in scratch, dir and status in that order, and TearDown undoes only what was
// set, judging by which paths are empty.
struct Cluster : ::testing::Test {
    // A short folder name: HAProxy's and PostgreSQL's sockets live there, and a socket's
    // path may not be longer than about 100 bytes.
    std::filesystem::path scratch;
    std::filesystem::path dir;
    json status;
    std::unique_ptr<DeviceProcess> white, black;

    // A failed assertion or a skip returns from this function only, so each test must check for
    // both right after calling it.
    void startCluster(int firstBase) {
        if (!installed()) {
            GTEST_SKIP() << "PostgreSQL, Patroni, etcd or HAProxy is not installed";
        }
        std::string folder = (std::filesystem::temp_directory_path() / "klc-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's in folder itself and creates it open to its
        // owner alone.
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        scratch = folder;
        // The database servers run as another user when we are root: they must get through.
        std::filesystem::permissions(scratch, std::filesystem::perms::owner_all |
                                                  std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_exec);
        // Set before the start, so that TearDown also stops a cluster whose start failed halfway.
        dir = scratch / "cluster";
        const int base = freeBase(firstBase);
        ASSERT_NE(base, 0) << "no free range of ports";
        auto started = runCluster(
            {"start", "--dir", dir.string(), "--base-port", std::to_string(base), "--frontends",
             "2", "--store", kl::testing::binPath("knightline-store").string()},
            150s);
        ASSERT_TRUE(started) << started.error();
        status = *started;
        ASSERT_TRUE(status["url"].is_string()) << status.dump();
        ASSERT_EQ(status["frontends"].size(), 2u) << status.dump();
    }
    void TearDown() override {
        // The devices go before the cluster they talk to, and the logs are shown before the folder
        // holding them is removed.
        white.reset();
        black.reset();
        if (HasFailure() && !dir.empty()) {
            showLogTails();
        }
        if (!dir.empty()) {
            auto stopped = runCluster({"stop", "--dir", dir.string()}, 120s);
            EXPECT_TRUE(stopped) << stopped.error();
        }
        if (!scratch.empty()) {
            std::filesystem::remove_all(scratch);
        }
    }

    // The last lines of every log of the cluster, for a failing test's output.
    void showLogTails() const {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
            if (entry.path().extension() != ".log") {
                continue;
            }
            std::ifstream in(entry.path());
            std::vector<std::string> lines;
            for (std::string line; std::getline(in, line);) {
                lines.push_back(line);
            }
            std::cerr << "== " << entry.path().lexically_relative(dir).string() << "\n";
            for (std::size_t i = lines.size() > 8 ? lines.size() - 8 : 0; i < lines.size(); ++i) {
                std::cerr << lines[i] << "\n";
            }
        }
    }

    std::string url() const { return status["url"].get<std::string>(); }
    // Drops the url's last character, which must therefore be one that follows the port, such as a
    // closing slash.
    unsigned short devicesPort() const { return portOf(url().substr(0, url().size() - 1)); }

    // Fool's mate at real speed: the kill falls among its four moves and hand-overs.
    void playFoolsMate() {
        white = device("alice", "bob", "list:f2f3,g2g4");
        black = device("bob", "alice", "list:e7e5,d8h4");
    }
    std::unique_ptr<DeviceProcess> device(const std::string& user, const std::string& enemy,
                                          const std::string& bot) {
        return std::make_unique<DeviceProcess>(
            scratch / user,
            std::vector<std::string>{"--store", url(), "--user", user, "--match-with", enemy,
                                     "--bot", bot, "--speed", "1", "--timeout", "80"});
    }

    void bothEndOnTheSameMate() {
        // The 100 s exceed the 80 s each device is given as its own timeout, so a slow one can end
        // by itself and still report.
        auto a = white->summary(100s);
        auto b = black->summary(100s);
        ASSERT_TRUE(a) << "exit " << white->exitCode() << ": " << white->output();
        ASSERT_TRUE(b) << "exit " << black->exitCode() << ": " << black->output();
        EXPECT_EQ((*a)["result"], "lost") << a->dump();
        EXPECT_EQ((*a)["reason"], "Checkmate");
        EXPECT_EQ((*b)["result"], "won") << b->dump();
        EXPECT_EQ((*b)["reason"], "Checkmate");
        ASSERT_EQ((*a)["matches"].size(), 1u) << a->dump();
        ASSERT_EQ((*b)["matches"].size(), 1u) << b->dump();
        // The position after f3 e5, g4 Qh4, eighth rank first: the black queen stands on h4 beside
        // the white pawn on g4.
        EXPECT_EQ((*a)["matches"][0]["board"], "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR");
        EXPECT_EQ((*a)["matches"][0]["board"], (*b)["matches"][0]["board"]);
        EXPECT_EQ((*a)["coins"], 100);
        EXPECT_EQ((*b)["coins"], 300);
    }

    // Every acknowledged write is read back from every front-end still running.
    void nothingAcknowledgedIsLost(const std::vector<std::string>& acknowledged) {
        // With no acknowledged write the check below would pass without proving anything.
        ASSERT_FALSE(acknowledged.empty());
        for (const auto& frontEnd : status["frontends"]) {
            // Signal 0 delivers nothing and only asks whether the process exists.
            if (::kill(frontEnd["pid"].get<pid_t>(), 0) != 0) {
                continue;
            }
            Connection c(portOf(frontEnd["address"].get<std::string>()));
            const auto answer = c.request("GET", "/acked.json");
            ASSERT_EQ(answer.status, 200u);
            const json stored = json::parse(answer.body, nullptr, false);
            int missing = 0;
            for (const std::string& key : acknowledged) {
                // An answer that is not an object counts every key as missing.
                missing += stored.is_object() && stored.contains(key) ? 0 : 1;
            }
            EXPECT_EQ(missing, 0) << "of " << acknowledged.size() << " through "
                                  << frontEnd["address"];
        }
    }
};

TEST_F(Cluster, AFrontEndKilledMidMatchLosesNothing) {
    startCluster(17000);
    ASSERT_FALSE(HasFatalFailure());
    if (IsSkipped()) {
        return;
    }
    // Writing begins before the match, so that writes are under way when the kill comes.
    Writer writer(devicesPort());
    playFoolsMate();
    std::this_thread::sleep_for(5s);
    // SIGKILL can't be caught, so the front-end gets no chance to finish or hand over its work.
    ASSERT_EQ(::kill(status["frontends"][0]["pid"].get<pid_t>(), SIGKILL), 0);
    bothEndOnTheSameMate();
    writer.finish();
    nothingAcknowledgedIsLost(writer.acknowledged());
}

TEST_F(Cluster, ThePrimaryKilledMidMatchIsReplacedAndLosesNothing) {
    startCluster(17500);
    ASSERT_FALSE(HasFatalFailure());
    if (IsSkipped()) {
        return;
    }
    Writer writer(devicesPort());
    playFoolsMate();
    std::this_thread::sleep_for(5s);
    // Asked again just before the kill, because the primary's role can move between databases.
    auto now = runCluster({"status", "--dir", dir.string()}, 30s);
    ASSERT_TRUE(now) << now.error();
    int primary = -1;
    for (std::size_t i = 0; i < (*now)["databases"].size(); ++i) {
        const auto role = (*now)["databases"][i]["role"];
        // Which of the two words Patroni uses depends on its version.
        if (role == "master" || role == "primary") {
            primary = static_cast<int>(i);
        }
    }
    ASSERT_GE(primary, 0) << now->dump();
    // Patroni and its PostgreSQL both, as a machine's loss would.
    std::ifstream pidFile(dir / ("pg" + std::to_string(primary)) / "data" / "postmaster.pid");
    // The first line of postmaster.pid is the server's process id. It stays 0 if the file can't be
    // read, and the check before the second kill matters because kill(0) would signal the test's
    // own process group.
    pid_t postgres = 0;
    pidFile >> postgres;
    // Patroni goes first, since while alive it could restart the PostgreSQL it manages.
    ASSERT_EQ(::kill((*now)["databases"][primary]["pid"].get<pid_t>(), SIGKILL), 0);
    ASSERT_GT(postgres, 0);
    ASSERT_EQ(::kill(postgres, SIGKILL), 0);
    bothEndOnTheSameMate();
    writer.finish();
    const auto acknowledged = writer.acknowledged();
    nothingAcknowledgedIsLost(acknowledged);
    // A replica took over: the cluster has a primary again, not the killed one.
    auto after = runCluster({"status", "--dir", dir.string()}, 30s);
    ASSERT_TRUE(after) << after.error();
    bool promoted = false;
    for (std::size_t i = 0; i < (*after)["databases"].size(); ++i) {
        const auto role = (*after)["databases"][i]["role"];
        // Comparing by index relies on the script listing the databases in the same order both
        // times.
        promoted =
            promoted || (static_cast<int>(i) != primary && (role == "master" || role == "primary"));
    }
    EXPECT_TRUE(promoted) << after->dump();
}

}  // namespace
