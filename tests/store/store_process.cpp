/*
 * Starts a knightline-store process and talks to it over raw loopback sockets, with deadlines on
 * reading and on waiting for exit so that a silent server fails a test instead of hanging it. The
 * child chooses its port and prints it in its first line; the constructor parses that line, and a
 * test passes the port to a Connection. A Connection keeps bytes that arrive beyond one answer for
 * the next receive(). Failed starts, connections and receives show as port 0, a negative
 * descriptor and status 0, so callers have to check for them.
 */
#include "tests/store/store_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <thread>
#include <utility>

extern char** environ;

namespace kl::store::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, since poll() takes a negative timeout as waiting for ever.
int remainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::max<long>(0, left.count()));
}

}  // namespace

StoreProcess::StoreProcess(const std::filesystem::path& db, std::vector<std::string> extra) {
    int out[2];
    // With O_CLOEXEC the child inherits neither pipe end as such; the copy that dup2 makes on
    // stdout does not carry the flag and stays open.
    if (pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    std::vector<std::string> args = {std::string(KL_BIN_DIR) + "/knightline-store",
                                     "--listen",
                                     "127.0.0.1",
                                     "--port",
                                     "0",
                                     "--db",
                                     db.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change from here until the spawn.
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent has to drop its write end, or read() would not report end of file when the child
    // dies before printing a line.
    close(out[1]);
    if (rc != 0) {
        pid_ = -1;
        close(out[0]);
        return;
    }
    // The first line names the port; give the server a generous time to get there.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    std::string text;
    // One read may bring only part of the line, so the text is gathered until a newline, end of
    // file or the deadline.
    while (text.find('\n') == std::string::npos) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, remainingMs(deadline)) <= 0) {
            break;
        }
        char buffer[256];
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    firstLine_ = text.substr(0, text.find('\n'));
    const std::string prefix = "listening on http://127.0.0.1:";
    // The final slash shows that the whole port number arrived. A line ending in 40123/ gives port
    // 40123; with any other line port_ stays 0 and ready() is false.
    if (firstLine_.starts_with(prefix) && firstLine_.ends_with("/")) {
        port_ = static_cast<unsigned short>(std::stoi(firstLine_.substr(prefix.size())));
    }
}

StoreProcess::~StoreProcess() {
    kill9();
}

// Reaps the child as well, so no zombie stays behind. Setting pid_ to -1 makes a second call
// harmless, as the system may give the number to another process.
void StoreProcess::kill9() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

int StoreProcess::terminate(std::chrono::seconds timeout) {
    if (pid_ <= 0) {
        return -1;
    }
    ::kill(pid_, SIGTERM);
    return waitForExit(timeout);
}

// Asks every 10 ms without blocking. On timeout pid_ is kept, so the destructor still kills the
// child. Death by a signal also returns -1, just like the timeout.
int StoreProcess::waitForExit(std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (pid_ > 0) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            pid_ = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        if (Clock::now() >= deadline) {
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

Connection::Connection(unsigned short port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd_);
        fd_ = -1;
        return;
    }
    const int one = 1;
    // Without this, small writes could be held back until earlier ones are acknowledged.
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

Connection::~Connection() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

Connection::Connection(Connection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), pending_(std::move(other.pending_)) {}

// The kernel may take only part of the bytes, so the rest is sent again. MSG_NOSIGNAL turns a
// write to a closed connection into an error instead of a SIGPIPE that would end the test program.
bool Connection::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// One deadline covers all the reads, so a server that sends a byte at a time cannot extend it. On
// timeout or a closed connection the result is an empty Answer with status 0, and partial bytes
// stay in pending_.
Answer Connection::receive(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    Answer answer;
    for (;;) {
        const std::size_t headerEnd = pending_.find("\r\n\r\n");
        if (headerEnd != std::string::npos) {
            std::size_t length = 0;
            std::size_t line = pending_.find("\r\n");
            const std::string statusLine = pending_.substr(0, line);
            // line is the position of the line break before a field. The last field's break is
            // where the blank-line marker begins, so the loop ends when line reaches headerEnd.
            while (line < headerEnd) {
                const std::size_t next = pending_.find("\r\n", line + 2);
                const std::string field = pending_.substr(line + 2, next - line - 2);
                const std::size_t colon = field.find(':');
                std::string name = field.substr(0, colon);
                std::transform(name.begin(), name.end(), name.begin(),
                               [](unsigned char c) { return std::tolower(c); });
                // Skips the colon and the one space after it. A repeated field replaces the
                // earlier one.
                answer.headers[name] = field.substr(colon + 2);
                line = next;
            }
            if (answer.headers.contains("content-length")) {
                length = std::stoul(answer.headers["content-length"]);
            }
            if (pending_.size() >= headerEnd + 4 + length) {
                // The version and a space take nine characters, so in "HTTP/1.1 200 OK" the code
                // is the three characters from index 9.
                answer.status = static_cast<unsigned>(std::stoi(statusLine.substr(9, 3)));
                answer.body = pending_.substr(headerEnd + 4, length);
                // Only this answer is removed; the start of a following one stays for the next
                // call.
                pending_.erase(0, headerEnd + 4 + length);
                return answer;
            }
            answer.headers.clear();
        }
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, remainingMs(deadline)) <= 0) {
            return {};
        }
        char buffer[16384];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return {};
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

Answer Connection::request(std::string_view method, std::string_view target,
                           std::string_view body) {
    if (!send(requestText(method, target, body))) {
        return {};
    }
    return receive();
}

// Bytes that arrive before the close are thrown away, so wanted answers must be received first. A
// reset counts as closed too.
bool Connection::closedByPeer(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, remainingMs(deadline)) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return true;
        }
    }
}

std::string requestText(std::string_view method, std::string_view target, std::string_view body,
                        std::string_view extraHeaders) {
    std::string text;
    text.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    text.append(extraHeaders);
    // A PUT with an empty body still states a length of 0, while a GET without a body states none.
    // Extra headers must each bring their own line ending.
    if (!body.empty() || method == "PUT") {
        text.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    }
    text.append("\r\n").append(body);
    return text;
}

std::size_t raiseDescriptorLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    // Read again so that the limit really in force is returned, even if raising it failed.
    getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_cur;
}

}  // namespace kl::store::testing
