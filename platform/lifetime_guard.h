#pragma once
// One owner's guard over the callbacks it hands out (store answers, timers, sequences).
// Once the owner is closed every guarded callback does nothing, however late it arrives, so
// an answer never reaches a controller whose screen has gone.

#include <memory>
#include <utility>

namespace kl {

class LifetimeGuard {
  public:
    LifetimeGuard() = default;
    LifetimeGuard(const LifetimeGuard&) = delete;
    LifetimeGuard& operator=(const LifetimeGuard&) = delete;
    ~LifetimeGuard() { revoke(); }

    // `f` wrapped so that it runs only while the owner is open.
    template <typename F>
    auto guard(F f) const {
        return [alive = std::weak_ptr<bool>(alive_), f = std::move(f)](auto&&... args) mutable {
            if (const auto open = alive.lock(); open && *open) {
                f(std::forward<decltype(args)>(args)...);
            }
        };
    }

    // From now on no guarded callback runs.
    void revoke() { *alive_ = false; }
    bool open() const { return *alive_; }

  private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kl
