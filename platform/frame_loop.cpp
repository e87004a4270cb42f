/*
 * Moves time forward from one due event to the next and runs the work of each moment in a fixed
 * order. `advanceTo` asks `nextEventTime` where to stop next and `runAt` does the work there.
 * Fixed steps drop out of that reckoning while the loop rests, and the scene's change counter
 * decides when they return.
 */
#include "platform/frame_loop.h"

#include <algorithm>

namespace kl {

FrameLoop::FrameLoop(Scheduler& scheduler, FixedStepper& stepper, MainQueue& queue, Scene& scene)
    : scheduler_(scheduler),
      stepper_(stepper),
      queue_(queue),
      scene_(scene),
      nextFixedStep_(scheduler.now() + stepper.stepLength()) {}

double FrameLoop::nextEventTime() const {
    double t = scheduler_.nextDue();
    if (!resting_) {
        t = std::min(t, nextFixedStep_);
    } else if (wakeDue()) {
        t = std::min(t, scheduler_.now());
    }
    if (auto q = queue_.nextDueTime()) {
        // An answer already overdue counts as due now, so time never runs backwards.
        t = std::min(t, std::max(*q, scheduler_.now()));
    }
    return t;
}

void FrameLoop::runAt(double t, VirtualClock* clock) {
    if (t > scheduler_.now()) {
        scheduler_.setNow(t);
    }
    if (clock != nullptr) {
        clock->set(scheduler_.now());
    }
    scheduler_.runDue();
    wakeIfChanged();
    if (!resting_ && scheduler_.now() >= nextFixedStep_) {
        const std::uint64_t before = scene_.changes();
        stepper_.runStep();
        scene_.advanceAnimations(static_cast<float>(stepper_.stepLength()));
        // Adding to the planned time, not to the current one, keeps late frames from shifting the
        // rhythm of steps.
        nextFixedStep_ += stepper_.stepLength();
        if (restWhenStill_ && scene_.changes() == before && !scene_.animationWantsSteps()) {
            resting_ = true;
            changesAtRest_ = before;
        }
    }
    queue_.drain(scheduler_.now());
    scene_.flushDestroyed();
    // Answers and removals may have changed the scene after the first check, so a loop at rest is
    // checked again.
    wakeIfChanged();
}

bool FrameLoop::wakeDue() const {
    return resting_ && (scene_.changes() != changesAtRest_ || scene_.animationWantsSteps());
}

void FrameLoop::wakeIfChanged() {
    if (!wakeDue()) {
        return;
    }
    resting_ = false;
    // Time spent at rest is not made up: with a step of 0.02, waking at 15.0 puts the next step at
    // 15.02.
    nextFixedStep_ = scheduler_.now() + stepper_.stepLength();
}

void FrameLoop::advanceTo(double t, VirtualClock* clock) {
    // Time only moves forward; answers that keep posting new answers at the same moment
    // get a bounded number of rounds before time moves on.
    double lastTime = -1.0;
    int roundsAtSameTime = 0;
    for (;;) {
        const double next = nextEventTime();
        if (next > t) {
            break;
        }
        roundsAtSameTime = next == lastTime ? roundsAtSameTime + 1 : 0;
        if (roundsAtSameTime > 1000) {
            break;
        }
        lastTime = next;
        runAt(next, clock);
    }
    // Brings the clock to `t` even when nothing was due, or when the bound on rounds ended the
    // loop early.
    runAt(t, clock);
}

}  // namespace kl
