/*
 * Runs a program as a child process and captures its stdout and stderr through two pipes. start()
 * spawns it, collect() moves whatever has arrived into two text buffers, and readLine() and wait()
 * call collect() until they have their result or reach a deadline. The object owns the process and
 * the pipe ends: moving hands them over, and destruction kills and reaps a child that is still
 * running. startStore() builds on this to launch knightline-store and learn its address from the
 * first line.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

extern char** environ;

namespace kl::testing {

namespace {

using Clock = std::chrono::steady_clock;

int remainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // The lower bound keeps poll() from waiting for ever on a negative value, and the upper one
    // keeps a long wait within an int.
    return static_cast<int>(std::clamp<long>(left.count(), 0, 1000000));
}

// A final newline adds no empty line: "a\nb\n" and "a\nb" both give a and b. Empty lines in
// between are kept.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// A normal exit gives its code and signal 0; death by a signal gives code -1 and the signal's
// number.
ExitStatus decode(int status) {
    if (WIFEXITED(status)) {
        return {WEXITSTATUS(status), 0};
    }
    return {-1, WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

}  // namespace

std::filesystem::path binPath(const std::string& program) {
    if (program.starts_with('/')) {
        return program;
    }
    return std::filesystem::path(KL_BIN_DIR) / program;
}

std::expected<ChildProcess, std::string> ChildProcess::start(const std::string& program,
                                                             const std::vector<std::string>& args) {
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return std::unexpected(std::string("pipe: ") + std::strerror(errno));
    }
    std::vector<std::string> all = {binPath(program).string()};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    ChildProcess child;
    const int rc = posix_spawn(&child.pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The write ends must be closed here, or reading would never reach end of file after the child
    // ends.
    close(out[1]);
    close(err[1]);
    child.out_ = out[0];
    child.err_ = err[0];
    // posix_spawn returns the error number itself. The read ends already belong to child, so its
    // destructor closes them on this path, and pid -1 keeps it from signalling anything.
    if (rc != 0) {
        child.pid_ = -1;
        return std::unexpected("cannot start " + all[0] + ": " + std::strerror(rc));
    }
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)),
      outText_(std::move(other.outText_)),
      errText_(std::move(other.errText_)),
      status_(other.status_) {}

// The process held so far is killed and reaped before the other one is taken over.
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        kill(SIGKILL);
        closePipes();
        pid_ = std::exchange(other.pid_, -1);
        out_ = std::exchange(other.out_, -1);
        err_ = std::exchange(other.err_, -1);
        outText_ = std::move(other.outText_);
        errText_ = std::move(other.errText_);
        status_ = other.status_;
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    kill(SIGKILL);
    closePipes();
}

void ChildProcess::closePipes() {
    for (int* fd : {&out_, &err_}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

// Waits until the deadline for output and does at most one read per pipe. It returns false only
// when both pipes are already closed, so true may also mean that nothing came.
bool ChildProcess::collect(Clock::time_point deadline) {
    pollfd fds[2];
    nfds_t count = 0;
    for (int fd : {out_, err_}) {
        if (fd >= 0) {
            fds[count++] = {fd, POLLIN, 0};
        }
    }
    if (count == 0) {
        return false;
    }
    if (poll(fds, count, remainingMs(deadline)) <= 0) {
        return true;
    }
    for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].revents == 0) {
            continue;
        }
        char buffer[4096];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        // Decided before the close below, which may set out_ to -1.
        const bool isOut = fds[i].fd == out_;
        if (n <= 0) {
            close(fds[i].fd);
            (isOut ? out_ : err_) = -1;
        } else {
            (isOut ? outText_ : errText_).append(buffer, static_cast<std::size_t>(n));
        }
    }
    return true;
}

// Returns whole lines only. Text without a newline stays in the buffer, where remainingLines() can
// still find it.
std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (const std::size_t end = outText_.find('\n'); end != std::string::npos) {
            std::string line = outText_.substr(0, end);
            outText_.erase(0, end + 1);
            return line;
        }
        if (out_ < 0 || Clock::now() >= deadline) {
            return std::nullopt;
        }
        collect(deadline);
    }
}

// Output has to be read while waiting, because a child that fills a pipe blocks and would never
// exit. A timeout returns nothing and leaves the child running; once it has ended, later calls
// return the stored status.
std::optional<ExitStatus> ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!status_ && pid_ > 0) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = decode(status);
            pid_ = -1;
            break;
        }
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        // Collecting output paces the loop; with both pipes closed, sleep instead.
        if (!collect(std::min(deadline, Clock::now() + std::chrono::milliseconds(10)))) {
            usleep(5000);
        }
    }
    // Whatever the child wrote before it ended.
    while (collect(Clock::now() + std::chrono::milliseconds(100))) {
        if (Clock::now() >= deadline + std::chrono::seconds(1)) {
            break;
        }
    }
    return status_;
}

void ChildProcess::kill(int signal) {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, signal);
    // SIGKILL cannot be caught, so a blocking wait is brief. After other signals the child may
    // take its time, and wait() has to collect it.
    if (signal == SIGKILL) {
        int status = 0;
        waitpid(pid_, &status, 0);
        status_ = decode(status);
        pid_ = -1;
    }
}

// Hands the lines over and empties the buffer, whereas errorLines() leaves its text in place.
std::vector<std::string> ChildProcess::remainingLines() {
    std::vector<std::string> lines = splitLines(outText_);
    outText_.clear();
    return lines;
}

std::vector<std::string> ChildProcess::errorLines() const {
    return splitLines(errText_);
}

std::expected<StoreServer, std::string> startStore(const std::filesystem::path& db,
                                                   const std::vector<std::string>& extra) {
    std::vector<std::string> args = {"--listen", "127.0.0.1", "--port", "0", "--db", db.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    auto child = ChildProcess::start("knightline-store", args);
    if (!child) {
        return std::unexpected(child.error());
    }
    // A generous time: the machine may be busy with other tests.
    const auto line = child->readLine(std::chrono::seconds(20));
    constexpr std::string_view kPrefix = "listening on ";
    if (!line || !line->starts_with(kPrefix)) {
        // Gives a failing store time to end, so that its error lines can go into the message.
        child->wait(std::chrono::seconds(2));
        std::string why = line ? *line : "no first line";
        for (const std::string& error : child->errorLines()) {
            why += "; " + error;
        }
        return std::unexpected("knightline-store did not start: " + why);
    }
    // line is a separate string, so moving the child out does not affect it. The port is filled in
    // below from the digits after the last colon; a slash behind them ends the number.
    StoreServer server{std::move(*child), 0, line->substr(kPrefix.size())};
    const std::size_t colon = server.baseUrl.rfind(':');
    server.port = static_cast<unsigned short>(std::stoi(server.baseUrl.substr(colon + 1)));
    return server;
}

}  // namespace kl::testing
