#include "store/scan_limiter.h"

namespace kl::store {

namespace {

// Beyond this many clients remembered, those whose interval has passed are forgotten.
constexpr std::size_t kRemembered = 4096;

}  // namespace

bool ScanLimiter::allow(std::string_view client, Clock::time_point now) {
    if (interval_.count() <= 0) {
        return true;
    }
    std::lock_guard lock(mutex_);
    if (last_.size() >= kRemembered) {
        std::erase_if(last_, [&](const auto& entry) { return now - entry.second >= interval_; });
    }
    const auto [found, made] = last_.try_emplace(std::string(client), now);
    if (made) {
        return true;
    }
    if (now - found->second < interval_) {
        return false;
    }
    found->second = now;
    return true;
}

}  // namespace kl::store
