#pragma once
// All timers of the app, run in time order by the frame loop. Screens reach it through
// their own `Timers`, which end everything they started when the screen goes.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace kl {

class Scheduler {
  public:
    using Handle = std::uint64_t;

    // The time of the step being run; new timers count from here.
    double now() const { return now_; }
    void setNow(double t) { now_ = t; }

    Handle after(double delay, std::function<void()> action);
    Handle every(double firstDelay, double period, std::function<void()> action);
    void cancel(Handle handle);
    bool isScheduled(Handle handle) const { return timers_.count(handle) != 0; }

    // When the earliest timer is due; infinity when none is.
    double nextDue() const;
    // Runs every timer due at or before `now()`, earliest first (ties in scheduling order).
    // A repeating timer is due again one period after it was due.
    void runDue();

  private:
    struct Timer {
        double due;
        double period;  // 0 for a one-shot timer
        std::uint64_t order;
        std::function<void()> action;
    };
    std::map<Handle, Timer> timers_;
    Handle nextHandle_ = 1;
    std::uint64_t nextOrder_ = 1;
    double now_ = 0.0;
};

}  // namespace kl
