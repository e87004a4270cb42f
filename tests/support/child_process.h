#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Running the project's own programs from tests: knightline-store, knightline --headless,
// the tools. A program is started from the build's bin folder with its arguments; its stdout
// is read line by line and its stderr is kept; it is waited for with a time-out or killed.
// A child still running when its ChildProcess goes is killed.
namespace kl::testing {

struct ExitStatus {
    int code = -1;   // the exit code, or -1 when it ended by a signal
    int signal = 0;  // the signal that ended it, or 0
};

class ChildProcess {
  public:
    // Starts `program` (a file name in the build's bin folder, or an absolute path).
    static std::expected<ChildProcess, std::string> start(const std::string& program,
                                                          const std::vector<std::string>& args);
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();

    pid_t pid() const { return pid_; }

    // The next line of stdout without its newline; none when the time-out passes or stdout
    // ends first.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout);

    // Waits for the end; none when it is still running after the time-out. Output keeps being
    // collected meanwhile, so a chatty child cannot block on a full pipe.
    std::optional<ExitStatus> wait(std::chrono::milliseconds timeout);

    // Sends `signal` (SIGTERM, SIGKILL, ...); SIGKILL also waits for the end.
    void kill(int signal);

    // Every stdout line not read by readLine yet and all of stderr, once the child has ended.
    std::vector<std::string> remainingLines();
    std::vector<std::string> errorLines() const;

  private:
    ChildProcess() = default;
    // Reads what the pipes hold, waiting at most until `deadline`; false once both are closed.
    bool collect(std::chrono::steady_clock::time_point deadline);
    void closePipes();

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string outText_;
    std::string errText_;
    std::optional<ExitStatus> status_;
};

// The full path of a program in the build's bin folder.
std::filesystem::path binPath(const std::string& program);

// A knightline-store on a free loopback port, its database at `db`; stopped (killed) with it.
struct StoreServer {
    ChildProcess process;
    unsigned short port = 0;
    std::string baseUrl;  // "http://127.0.0.1:<port>/"
};

std::expected<StoreServer, std::string> startStore(const std::filesystem::path& db,
                                                   const std::vector<std::string>& extra = {});

}  // namespace kl::testing
