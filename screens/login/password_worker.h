#pragma once
// Runs the slow password work (hashing, verifying) on a thread of its own, one job after
// another, and hands each result to the main thread through the main queue: a frame never
// waits for a hash. The worker touches no controller state; the callbacks it is given run
// on the main thread only, inside the queue's drain.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/background_worker.h"
#include "platform/main_queue.h"
#include "screens/login/password_hash.h"

namespace kl {

class PasswordWorker {
  public:
    using HashDone = std::function<void(std::expected<std::string, std::string>)>;
    using VerifyDone = std::function<void(bool)>;

    PasswordWorker(MainQueue& queue, std::unique_ptr<const PasswordHasher> hasher);
    // Waits for the job under way (a fraction of a second), drops the waiting ones and
    // posts nothing afterwards. The queue must outlive the worker.
    ~PasswordWorker();
    PasswordWorker(const PasswordWorker&) = delete;
    PasswordWorker& operator=(const PasswordWorker&) = delete;

    void hash(std::string password, HashDone done);
    void verify(std::string hashText, std::string password, VerifyDone done);

  private:
    std::unique_ptr<const PasswordHasher> hasher_;
    BackgroundWorker worker_;  // ends before the hasher it uses
};

}  // namespace kl
