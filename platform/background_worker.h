#pragma once
// Runs slow work (password hashing, reading big store answers) on a thread of its own, one
// job after another, and hands each result to the main thread through the main queue: a
// frame never waits for it. A job touches no controller state; what it returns runs on the
// main thread, inside the queue's drain. Without a thread (tests on a virtual clock) a job
// runs at once and its result is still posted.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/main_queue.h"

namespace kl {

class BackgroundWorker {
  public:
    using MainTask = std::function<void()>;
    using Job = std::function<MainTask()>;

    BackgroundWorker(MainQueue& queue, bool threaded);
    // Waits for the job under way, drops the waiting ones and posts nothing afterwards.
    ~BackgroundWorker();
    BackgroundWorker(const BackgroundWorker&) = delete;
    BackgroundWorker& operator=(const BackgroundWorker&) = delete;

    void submit(Job job);

  private:
    void run();

    MainQueue& queue_;
    const bool threaded_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread thread_;  // started with the first job
};

}  // namespace kl
