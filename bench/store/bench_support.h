/*
 * Starts a store process on a port of its own choosing, talks HTTP to it over loopback and sums up
 * the timings. startServer must come first, because the port it reads from the process's first
 * output line is what a Client connects to; stopServer ends and reaps the process. A Client
 * handles one request at a time and keeps bytes read past an answer for the next one. Failures
 * come back as values, a status of 0 or a pid of -1, so callers have to check them.
 */
#pragma once

// What the benchmarks that run a real store share: starting and stopping it, a blocking
// keep-alive client on loopback, latency figures, an account record, the server's memory.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program; it is passed to posix_spawn so that the store
// inherits the environment.
extern char** environ;

namespace kl::bench {

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start) {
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
            // With -1 here every later send fails, so request() returns status 0 instead of
            // throwing, and the destructor has nothing to close.
            fd_ = -1;
        }
        // Turns off Nagle's algorithm, so that a small request leaves at once and its latency
        // isn't padded by waiting for an acknowledgement.
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Client() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    // A copy would share the descriptor, and both destructors would close it.
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    struct Answer {
        unsigned status = 0;  // 0: no answer
        std::string body;
        std::size_t bytes = 0;  // of the body, also when `keepBody` was false
    };

    // Blocks until the whole answer has been read, so requests on one connection never overlap. A
    // failed send or a connection closed midway gives an Answer with status 0.
    Answer request(const std::string& method, const std::string& target,
                   const std::string& body = {}, bool keepBody = true) {
        std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (method == "PUT") {
            text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        }
        text += "\r\n" + body;
        // send may take only part of the text, so the loop resumes after the bytes already
        // accepted. MSG_NOSIGNAL turns a connection closed by the server into an error here;
        // otherwise SIGPIPE would end the benchmark.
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
    // Appends whatever has arrived, at most 64 KiB, to pending_. False means the server closed the
    // connection or the read failed.
    bool fill() {
        char buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return false;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    // Reads the head up to the blank line, then the body by chunks or by Content-Length. Exactly
    // the bytes of this answer are removed from pending_; one too many or too few would garble the
    // next answer.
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
        // In "HTTP/1.1 200 OK" the code starts at index 9 and is three digits long.
        answer.status = static_cast<unsigned>(std::stoi(head.substr(9, 3)));
        // Header names may come in any case. Lowering keeps the length, so a position found in
        // this copy also holds in head.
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
                // Waits for the size line, its CRLF, the data and the closing CRLF. For
                // "5\r\nhello\r\n", line is 1 and size is 5, so 10 bytes are needed and the data
                // starts at index 3.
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
                // The chunk of size zero ends the body; its own bytes have just been erased.
                if (size == 0) {
                    return answer;
                }
            }
        }
        const std::size_t at = lower.find("content-length: ");
        // 16 is the length of "content-length: ". An answer without that header, such as a 304,
        // counts as having an empty body.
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
            // Picks the sample at rank q*n, rounded down, from the sorted list. With 4 samples p50
            // is index 2 and p99 is index 3, the maximum; the clamp keeps q = 1 in range.
            return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, std::size_t(q * ms.size()))];
        };
        std::printf("%-48s n=%zu p50=%.3f ms p99=%.3f ms max=%.3f ms failures=%zu\n", what,
                    ms.size(), at(0.5), at(0.99), ms.empty() ? 0.0 : ms.back(), failures);
    }
};

// The name is letters and digits only, so it goes into the JSON without escaping. A looking
// account is also online, and one that isn't looking is offline.
inline std::string account(std::size_t i, bool looking, unsigned coins) {
    const std::string name = "player" + std::to_string(i);
    return R"({"Username":")" + name + R"(","enemyUsername":"default1","GameCode":"0",)" +
           R"("isInGame":false,"Password":"$argon2id$v=19$m=65536,t=2,p=1$c29tZXNhbHQ$Rdescudv",)" +
           R"("isLookingForGame":)" + (looking ? "true" : "false") + R"(,"Coins":)" +
           std::to_string(coins) + R"(,"isOnline":)" + (looking ? "true" : "false") +
           R"(,"CurrentGameLink":"games1/)" + name + R"("})";
}

// The server's resident memory in KiB.
inline long residentKib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // The line reads like "VmRSS:    5120 kB": stol skips the blanks after the 6-character
        // label and stops at the unit. A process that is gone has no such line and yields 0.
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

inline Server startServer(const std::string& store, const std::string& db,
                          std::vector<std::string> options = {}) {
    int out[2];
    if (::pipe(out) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end, which is how its first line
    // reaches this process.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> args = {store, "--port", "0", "--db", db};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& arg : args) {
        // These pointers lead into the strings of args, so args must not change between here and
        // the spawn.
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
    // The parent has closed its own write end above. If the child exits without printing, read
    // therefore returns 0 and the loop ends instead of waiting forever.
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    server.startMs = msSince(start);
    ::close(out[0]);
    // The port follows the last colon, so earlier ones, as in a URL scheme, don't matter.
    const std::size_t colon = line.rfind(':');
    if (!line.starts_with("listening on") || colon == std::string::npos) {
        std::fprintf(stderr, "the store did not start: %s\n", line.c_str());
        return {};
    }
    server.port = static_cast<unsigned short>(std::stoi(line.substr(colon + 1)));
    return server;
}

inline void stopServer(Server& server) {
    // The check matters beyond skipping work: kill with pid -1 would signal every process the user
    // may signal. Resetting pid below makes a second call do nothing.
    if (server.pid > 0) {
        ::kill(server.pid, SIGTERM);
        ::waitpid(server.pid, nullptr, 0);
        server.pid = -1;
    }
}

}  // namespace kl::bench
