#pragma once
// The queue of callbacks that the main-thread frame loop drains. It is how work done on
// other threads (HTTP I/O) and delayed answers reach the main thread: nothing posted here
// ever runs anywhere but inside drain().

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace kl {

class Log;

class MainQueue {
  public:
    using Task = std::function<void()>;

    MainQueue() = default;
    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

    // Any thread. Runs on the next drain.
    void post(Task task);
    // Main thread (safe from any thread). Runs on the first drain at a clock time >= dueTime.
    void postAt(double dueTime, Task task);

    // Called after every post, on the posting thread, so a loop that sleeps until its next
    // event (the window's) wakes for an answer from another thread. Set before any post.
    void setWakeUp(std::function<void()> wakeUp);

    // Main thread. Runs every task that is due at `now`, in posting order, and returns how
    // many ran. Tasks posted while draining wait for the next drain. A task that throws
    // still counts as run: its exception is written to the log and counted, and the
    // others still run.
    std::size_t drain(double now);

    // Main thread. Where thrown tasks are reported; stderr while none is set. `log` must
    // outlive the queue or be replaced first.
    void setLog(Log* log) { log_ = log; }
    // Tasks of this queue that threw.
    std::size_t thrownCount() const { return thrown_; }
    // Tasks that threw in any queue of this process so far: the test fixtures check that
    // a test added none.
    static std::size_t thrownInProcess();

    // Number of tasks waiting, due or not.
    std::size_t pending() const;
    // Due time of the earliest waiting task (tasks from post() count as due at once).
    std::optional<double> nextDueTime() const;

  private:
    struct Entry {
        double due;
        std::uint64_t seq;
        Task task;
    };

    void reportThrown(const char* what) noexcept;

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::uint64_t nextSeq_ = 0;
    Log* log_ = nullptr;
    std::atomic<std::size_t> thrown_{0};
    std::function<void()> wakeUp_;
};

}  // namespace kl
