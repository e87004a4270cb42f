#pragma once
// For tests against real sockets: runs the main-thread queue on this thread until `done`
// holds or ten seconds pass.

#include <chrono>
#include <functional>
#include <thread>

#include "platform/clock.h"
#include "platform/main_queue.h"

namespace kl {

inline bool drainUntil(MainQueue& queue, const std::function<bool()>& done) {
    RealClock clock;
    while (!done()) {
        if (clock.now() > 10.0) {
            return false;
        }
        queue.drain(clock.now());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace kl
