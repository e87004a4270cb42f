#pragma once
// One thread runs everything: due timers and sequences, fixed steps (which also advance
// animations), answers from the main-thread queue, then removal of destroyed objects.
// The SDL backend calls `advanceTo(clock.now())` once per frame; headless tests advance a
// virtual clock and every event runs at its own time, in order.

#include <cstdint>

#include "platform/clock.h"
#include "platform/main_queue.h"
#include "platform/scene.h"
#include "platform/scheduler.h"
#include "platform/timers.h"

namespace kl {

class FrameLoop {
  public:
    FrameLoop(Scheduler& scheduler, FixedStepper& stepper, MainQueue& queue, Scene& scene);

    // Runs everything due up to time `t`. With a virtual clock, the clock is set to each
    // event's time as it runs.
    void advanceTo(double t, VirtualClock* clock = nullptr);

    // When the next timer, fixed step or queued answer is due.
    double nextEventTime() const;
    double nextFixedStep() const { return nextFixedStep_; }

    double stepLength() const { return stepper_.stepLength(); }

    // With rest on (the windowed app), fixed steps stop after a step that changed nothing
    // on screen while no animation wants steps, and start again, one step length later,
    // once anything marks the scene changed or plays an animation: a slide always begins
    // with a visible change (a click, a move, a shown panel). At rest the loop sleeps until
    // the next timer or answer. Off (headless), a step runs every step length.
    void setRestWhenStill(bool rest) { restWhenStill_ = rest; }
    bool resting() const { return resting_; }

  private:
    void runAt(double t, VirtualClock* clock);
    // Resting, and the scene changed (or an animation wants steps) since: steps go on.
    bool wakeDue() const;
    void wakeIfChanged();

    Scheduler& scheduler_;
    FixedStepper& stepper_;
    MainQueue& queue_;
    Scene& scene_;
    double nextFixedStep_;
    bool restWhenStill_ = false;
    bool resting_ = false;
    std::uint64_t changesAtRest_ = 0;
};

}  // namespace kl
