/*
 * Keeps timers by handle and runs the due ones one at a time, against a clock the caller sets with
 * setNow before runDue. Each pass searches all timers afresh, so an action may add or cancel
 * timers, its own included.
 */
#include "platform/scheduler.h"

#include <limits>

namespace kl {

Scheduler::Handle Scheduler::after(double delay, std::function<void()> action) {
    const Handle h = nextHandle_++;
    // A negative delay counts as zero, and the period 0.0 tells runDue to erase the timer once
    // taken.
    timers_[h] = Timer{now_ + (delay > 0 ? delay : 0), 0.0, nextOrder_++, std::move(action)};
    return h;
}

Scheduler::Handle Scheduler::every(double firstDelay, double period, std::function<void()> action) {
    const Handle h = nextHandle_++;
    // A period of zero would run forever within one step.
    const double p = period > 0.001 ? period : 0.001;
    timers_[h] =
        Timer{now_ + (firstDelay > 0 ? firstDelay : 0), p, nextOrder_++, std::move(action)};
    return h;
}

void Scheduler::cancel(Handle handle) {
    timers_.erase(handle);
}

double Scheduler::nextDue() const {
    double best = std::numeric_limits<double>::infinity();
    for (const auto& [h, t] : timers_) {
        if (t.due < best) {
            best = t.due;
        }
    }
    return best;
}

void Scheduler::runDue() {
    for (;;) {
        auto best = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->second.due > now_) {
                continue;
            }
            if (best == timers_.end() || it->second.due < best->second.due ||
                (it->second.due == best->second.due && it->second.order < best->second.order)) {
                best = it;
            }
        }
        if (best == timers_.end()) {
            return;
        }
        std::function<void()> action;
        if (best->second.period > 0) {
            // Counted from the due time, not from now_, so late steps cause no drift: due 1.0 with
            // period 0.5 at time 2.2 runs for 1.0, 1.5 and 2.0.
            best->second.due += best->second.period;
            best->second.order = nextOrder_++;
            // Copied, because the action may cancel its own timer while running.
            action = best->second.action;
        } else {
            action = std::move(best->second.action);
            timers_.erase(best);
        }
        action();
    }
}

}  // namespace kl
