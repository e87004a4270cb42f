/*
 * Moves jobs through a mutex-guarded deque to one thread, and the task a job returns on to the
 * main queue.
 */
#include "platform/background_worker.h"

#include <utility>

namespace kl {

BackgroundWorker::BackgroundWorker(MainQueue& queue, bool threaded)
    : queue_(queue), threaded_(threaded) {}

BackgroundWorker::~BackgroundWorker() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void BackgroundWorker::submit(Job job) {
    if (!threaded_) {
        // An empty MainTask means the job has nothing to report, so nothing is posted.
        if (MainTask done = job()) {
            queue_.post(std::move(done));
        }
        return;
    }
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { run(); });
        }
    }
    wake_.notify_one();
}

void BackgroundWorker::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        MainTask done = job();
        // Checking stopping_ and posting under one lock leaves no gap between them: once the
        // destructor has set the flag, the job under way may finish but its result is dropped.
        std::lock_guard lock(mutex_);
        if (!stopping_ && done) {
            queue_.post(std::move(done));
        }
    }
}

}  // namespace kl
