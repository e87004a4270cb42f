#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kl::store {

// Lets each client do a costly thing at most once per interval: an unindexed query goes
// through every child of its collection.
class ScanLimiter {
  public:
    using Clock = std::chrono::steady_clock;

    explicit ScanLimiter(std::chrono::milliseconds interval) : interval_(interval) {}
    ScanLimiter(const ScanLimiter&) = delete;
    ScanLimiter& operator=(const ScanLimiter&) = delete;

    // Whether `client` may go ahead now; if so, its next turn is an interval away.
    bool allow(std::string_view client, Clock::time_point now = Clock::now());

  private:
    const std::chrono::milliseconds interval_;
    std::mutex mutex_;
    std::unordered_map<std::string, Clock::time_point> last_;
};

}  // namespace kl::store
