#pragma once
// One thread runs everything: due timers and sequences, fixed steps (which also advance
// animations), answers from the main-thread queue, then removal of destroyed objects.
// The SDL backend calls `advanceTo(clock.now())` once per frame; headless tests advance a
// virtual clock and every event runs at its own time, in order.

#include "platform/clock.h"
#include "platform/main_queue.h"
#include "platform/scene.h"
#include "platform/scheduler.h"
#include "platform/timers.h"

class FrameLoop {
  public:
    FrameLoop(Scheduler& scheduler, FixedStepper& stepper, MainQueue& queue, Scene& scene);

    // Runs everything due up to time `t`. With a virtual clock, the clock is set to each
    // event's time as it runs.
    void advanceTo(double t, VirtualClock* clock = nullptr);

    // When the next timer, fixed step or queued answer is due.
    double nextEventTime() const;
    double nextFixedStep() const { return nextFixedStep_; }

    // Fixed steps run only while something needs them (set by the app every frame): a
    // running slide or animation. Without them the loop sleeps until the next timer.
    double stepLength() const { return stepper_.stepLength(); }

  private:
    void runAt(double t, VirtualClock* clock);

    Scheduler& scheduler_;
    FixedStepper& stepper_;
    MainQueue& queue_;
    Scene& scene_;
    double nextFixedStep_;
};
