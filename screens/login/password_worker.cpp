#include "screens/login/password_worker.h"

#include <utility>

namespace kl {

PasswordWorker::PasswordWorker(MainQueue& queue, std::unique_ptr<const PasswordHasher> hasher)
    : queue_(queue), hasher_(std::move(hasher)) {}

PasswordWorker::~PasswordWorker() {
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

void PasswordWorker::hash(std::string password, HashDone done) {
    submit([this, password = std::move(password), done = std::move(done)]() mutable {
        auto result = hasher_->hash(password);
        queue_.post([done = std::move(done), result = std::move(result)]() mutable {
            done(std::move(result));
        });
    });
}

void PasswordWorker::verify(std::string hashText, std::string password, VerifyDone done) {
    submit([this, hashText = std::move(hashText), password = std::move(password),
            done = std::move(done)]() mutable {
        const bool match = hasher_->verify(hashText, password);
        queue_.post([done = std::move(done), match] { done(match); });
    });
}

void PasswordWorker::submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { run(); });
        }
    }
    wake_.notify_one();
}

void PasswordWorker::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace kl
