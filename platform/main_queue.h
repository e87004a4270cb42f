#pragma once
// The queue of callbacks that the main-thread frame loop drains. It is how work done on
// other threads (HTTP I/O) and delayed answers reach the main thread: nothing posted here
// ever runs anywhere but inside drain().

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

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
    // many ran. Tasks posted while draining wait for the next drain. A task that throws is
    // dropped; the others still run.
    std::size_t drain(double now);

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

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::uint64_t nextSeq_ = 0;
    std::function<void()> wakeUp_;
};
