/*
 * Turns each request into a background job that does the slow work and returns a closure, which
 * carries the result to the caller's callback.
 */
#include "screens/login/password_worker.h"

#include <utility>

namespace kl {

PasswordWorker::PasswordWorker(MainQueue& queue, std::unique_ptr<const PasswordHasher> hasher)
    : hasher_(std::move(hasher)), worker_(queue, true) {}

PasswordWorker::~PasswordWorker() = default;

void PasswordWorker::hash(std::string password, HashDone done) {
    worker_.submit([this, password = std::move(password),
                    done = std::move(done)]() mutable -> BackgroundWorker::MainTask {
        // The capture list calls the hasher while this closure is being built, still on the worker
        // thread; only `done` is left for the main one.
        return [done = std::move(done), result = hasher_->hash(password)]() mutable {
            done(std::move(result));
        };
    });
}

void PasswordWorker::verify(std::string hashText, std::string password, VerifyDone done) {
    worker_.submit([this, hashText = std::move(hashText), password = std::move(password),
                    done = std::move(done)]() mutable -> BackgroundWorker::MainTask {
        return
            [done = std::move(done), match = hasher_->verify(hashText, password)] { done(match); };
    });
}

}  // namespace kl
