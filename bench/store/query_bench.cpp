// knightline-query-bench: a store of many accounts, measured through the real server on this
// machine (loopback only): start-up time, indexed queries, a whole-tree read streamed (with the
// server's memory growth while it is sent), and small writes after large writes below one
// document. Every phase counts its failures as well as its times.
//
//   knightline-query-bench [--accounts 1000000] [--looking 100] [--requests 2000]
//                          [--store build/bin/knightline-store] [--dir /tmp/...]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "store/key_path.h"
#include "store/sqlite_storage.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One keep-alive connection that sends a request and reads its answer whole.
class Client {
  public:
    explicit Client(unsigned short port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Client() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    struct Answer {
        unsigned status = 0;  // 0: no answer
        std::string body;
        std::size_t bytes = 0;  // of the body, also when `keepBody` was false
    };

    Answer request(const std::string& method, const std::string& target,
                   const std::string& body = {}, bool keepBody = true) {
        std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (method == "PUT") {
            text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        }
        text += "\r\n" + body;
        for (std::size_t sent = 0; sent < text.size();) {
            const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                return {};
            }
            sent += static_cast<std::size_t>(n);
        }
        return receive(keepBody);
    }

  private:
    bool fill() {
        char buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return false;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    Answer receive(bool keepBody) {
        Answer answer;
        std::size_t end;
        while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
            if (!fill()) {
                return {};
            }
        }
        const std::string head = pending_.substr(0, end);
        pending_.erase(0, end + 4);
        answer.status = static_cast<unsigned>(std::stoi(head.substr(9, 3)));
        std::string lower = head;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (lower.find("transfer-encoding: chunked") != std::string::npos) {
            for (;;) {
                std::size_t line;
                while ((line = pending_.find("\r\n")) == std::string::npos) {
                    if (!fill()) {
                        return {};
                    }
                }
                const std::size_t size = std::stoul(pending_.substr(0, line), nullptr, 16);
                while (pending_.size() < line + 2 + size + 2) {
                    if (!fill()) {
                        return {};
                    }
                }
                if (keepBody) {
                    answer.body.append(pending_, line + 2, size);
                }
                answer.bytes += size;
                pending_.erase(0, line + 2 + size + 2);
                if (size == 0) {
                    return answer;
                }
            }
        }
        const std::size_t at = lower.find("content-length: ");
        const std::size_t length = at == std::string::npos ? 0 : std::stoul(head.substr(at + 16));
        while (pending_.size() < length) {
            if (!fill()) {
                return {};
            }
        }
        answer.body = pending_.substr(0, length);
        answer.bytes = length;
        pending_.erase(0, length);
        return answer;
    }

    int fd_ = -1;
    std::string pending_;
};

struct Latencies {
    std::vector<double> ms;
    std::size_t failures = 0;

    void report(const char* what) {
        std::sort(ms.begin(), ms.end());
        const auto at = [&](double q) {
            return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, std::size_t(q * ms.size()))];
        };
        std::printf("%-48s n=%zu p50=%.3f ms p99=%.3f ms max=%.3f ms failures=%zu\n", what,
                    ms.size(), at(0.5), at(0.99), ms.empty() ? 0.0 : ms.back(), failures);
    }
};

std::string account(std::size_t i, bool looking, unsigned coins) {
    const std::string name = "player" + std::to_string(i);
    return R"({"Username":")" + name + R"(","enemyUsername":"default1","GameCode":"0",)" +
           R"("isInGame":false,"Password":"$argon2id$v=19$m=65536,t=2,p=1$c29tZXNhbHQ$Rdescudv",)" +
           R"("isLookingForGame":)" + (looking ? "true" : "false") + R"(,"Coins":)" +
           std::to_string(coins) + R"(,"isOnline":)" + (looking ? "true" : "false") +
           R"(,"CurrentGameLink":"games1/)" + name + R"("})";
}

// The server's resident memory in KiB.
long residentKib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::stol(line.substr(6));
        }
    }
    return 0;
}

struct Server {
    pid_t pid = -1;
    unsigned short port = 0;
    double startMs = 0;
};

Server startServer(const std::string& store, const std::string& db) {
    int out[2];
    if (::pipe(out) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {store, "--port", "0", "--db", db};
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    Server server;
    const auto start = Clock::now();
    if (posix_spawn(&server.pid, store.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
        return {};
    }
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    server.startMs = msSince(start);
    ::close(out[0]);
    const std::size_t colon = line.rfind(':');
    if (!line.starts_with("listening on") || colon == std::string::npos) {
        std::fprintf(stderr, "the store did not start: %s\n", line.c_str());
        return {};
    }
    server.port = static_cast<unsigned short>(std::stoi(line.substr(colon + 1)));
    return server;
}

void stopServer(Server& server) {
    if (server.pid > 0) {
        ::kill(server.pid, SIGTERM);
        ::waitpid(server.pid, nullptr, 0);
        server.pid = -1;
    }
}

std::size_t childrenIn(const std::string& body) {
    std::size_t count = 0;
    for (std::size_t at = body.find("\"Username\""); at != std::string::npos;
         at = body.find("\"Username\"", at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t accounts = 1000000;
    std::size_t looking = 100;
    std::size_t requests = 2000;
    std::string store =
        (fs::canonical("/proc/self/exe").parent_path() / "knightline-store").string();
    std::string dir;
    CLI::App app{"Queries, whole-tree reads and writes against a store of many accounts"};
    app.add_option("--accounts", accounts, "Account records")->capture_default_str();
    app.add_option("--looking", looking, "Of them, looking for a game")->capture_default_str();
    app.add_option("--requests", requests, "Requests per timed phase")->capture_default_str();
    app.add_option("--store", store, "The knightline-store to run")->capture_default_str();
    app.add_option("--dir", dir, "Folder for the database (default: a fresh temporary one)");
    CLI11_PARSE(app, argc, argv);
    looking = std::min(looking, accounts);

    const bool ownDir = dir.empty();
    if (ownDir) {
        dir =
            (fs::temp_directory_path() / ("kl_query_bench_" + std::to_string(::getpid()))).string();
    }
    fs::create_directories(dir);
    const std::string db = (fs::path(dir) / "store.db").string();
    fs::remove(db);
    std::size_t failures = 0;

    // The accounts, written straight into the database.
    {
        const auto start = Clock::now();
        auto storage = kl::store::SqliteStorage::open({db, false});
        if (!storage) {
            std::fprintf(stderr, "%s\n", storage.error().c_str());
            return 1;
        }
        std::mt19937 random(17);
        std::vector<bool> isLooking(accounts, false);
        for (std::size_t n = 0; n < looking;) {
            const std::size_t i = random() % accounts;
            n += !isLooking[i];
            isLooking[i] = true;
        }
        std::vector<kl::store::Change> changes;
        std::vector<const kl::store::Change*> batch;
        for (std::size_t i = 0; i < accounts; ++i) {
            changes.push_back(
                {kl::store::Change::Kind::Put,
                 std::string("users") + kl::store::kKeySeparator + "player" + std::to_string(i),
                 account(i, isLooking[i], static_cast<unsigned>(random() % 100000))});
            if (changes.size() == 20000 || i + 1 == accounts) {
                batch.clear();
                for (const auto& change : changes) {
                    batch.push_back(&change);
                }
                if (!(*storage)->commit(batch)) {
                    ++failures;
                }
                changes.clear();
            }
        }
        std::printf("wrote %zu accounts (%zu looking) in %.0f ms\n", accounts, looking,
                    msSince(start));
    }
    std::printf("database: %.1f MB\n", static_cast<double>(fs::file_size(db)) / 1e6);

    Server server = startServer(store, db);
    if (server.port == 0) {
        return 1;
    }
    std::printf("start-up (to listening): %.0f ms\n", server.startMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long baseKib = residentKib(server.pid);
    std::printf("server resident memory after start: %.0f MB\n", baseKib / 1024.0);

    Client client(server.port);
    const auto timeQuery = [&](const char* what, const std::string& target, std::size_t expected) {
        const auto first = Clock::now();
        auto answer = client.request("GET", target);
        std::printf("%-48s first (builds the index): %.1f ms\n", what, msSince(first));
        Latencies latencies;
        for (std::size_t i = 0; i < requests; ++i) {
            const auto start = Clock::now();
            answer = client.request("GET", target);
            latencies.ms.push_back(msSince(start));
            if (answer.status != 200 || childrenIn(answer.body) != expected) {
                ++latencies.failures;
            }
        }
        latencies.report(what);
        failures += latencies.failures;
    };
    timeQuery("orderBy=\"isLookingForGame\"&equalTo=true",
              "/users.json?orderBy=%22isLookingForGame%22&equalTo=true", looking);
    timeQuery("orderBy=\"Coins\"&limitToLast=50", "/users.json?orderBy=%22Coins%22&limitToLast=50",
              std::min<std::size_t>(50, accounts));
    std::printf("server resident memory with two indexes: %.0f MB\n",
                residentKib(server.pid) / 1024.0);

    // The whole tree, streamed; the server's memory is sampled while it sends.
    {
        const long before = residentKib(server.pid);
        std::atomic<bool> reading = true;
        long peak = before;
        std::thread sampler([&] {
            while (reading) {
                peak = std::max(peak, residentKib(server.pid));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        Latencies whole;
        for (int i = 0; i < 3; ++i) {
            const auto start = Clock::now();
            const auto answer = client.request("GET", "/users.json", {}, false);
            whole.ms.push_back(msSince(start));
            if (answer.status != 200 || answer.bytes < accounts * 100) {
                ++whole.failures;
            }
            if (i == 0) {
                std::printf("whole tree: %.1f MB\n", static_cast<double>(answer.bytes) / 1e6);
            }
        }
        reading = false;
        sampler.join();
        whole.report("whole-tree read (streamed)");
        std::printf("server resident memory growth while streaming: %.1f MB\n",
                    (peak - before) / 1024.0);
        failures += whole.failures;
    }

    // 300 writes of 250 KB below one document, then small unrelated writes.
    {
        Latencies big;
        client.request("PUT", "/big.json", R"({"first":0})");
        const std::string value = "\"" + std::string(250000 - 2, 'b') + "\"";
        for (int i = 0; i < 300; ++i) {
            const auto start = Clock::now();
            const auto answer =
                client.request("PUT", "/big/m" + std::to_string(i) + ".json", value);
            big.ms.push_back(msSince(start));
            big.failures += answer.status != 200;
        }
        big.report("PUT 250 KB below one document (300)");
        Latencies small;
        for (std::size_t i = 0; i < requests; ++i) {
            const auto start = Clock::now();
            const auto answer = client.request("PUT", "/other/k.json", "\"abcdefghi\"");
            small.ms.push_back(msSince(start));
            small.failures += answer.status != 200;
        }
        small.report("11-byte PUT after them");
        failures += big.failures + small.failures;
    }

    stopServer(server);
    if (ownDir) {
        fs::remove_all(dir);
    }
    std::printf("failures: %zu\n", failures);
    return failures == 0 ? 0 : 1;
}
