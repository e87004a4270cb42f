#pragma once
// The timers of one screen: delayed and repeating calls of the controller's operations
// through the handles their definitions return, timed sequences with waits, and a step on
// every fixed time step. Destroying the owner ends all of them.

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/lifetime_guard.h"
#include "platform/scheduler.h"

namespace kl {

class FixedStepper;

// An operation defined on one `Timers`; only those timers make them. A default-made handle
// names no operation: calls with it do nothing.
class TimerHandle {
  public:
    TimerHandle() = default;
    friend bool operator==(TimerHandle, TimerHandle) = default;

  private:
    friend class Timers;
    explicit TimerHandle(int id) : id_(id) {}
    int id_ = 0;
};

class Timers {
  public:
    Timers(Scheduler& scheduler, FixedStepper& stepper);
    ~Timers();
    Timers(const Timers&) = delete;
    Timers& operator=(const Timers&) = delete;

    // An operation for delayed and repeating calls; the handle sets and cancels them.
    TimerHandle define(std::function<void()> operation);

    // Calls the operation once after `delay` seconds.
    void invoke(TimerHandle operation, double delay);
    // Calls it after `firstDelay`, then every `period` seconds, until cancelled.
    void invokeRepeating(TimerHandle operation, double firstDelay, double period);
    // Cancels every pending call of the operation.
    void cancel(TimerHandle operation);
    void cancelAll();
    bool isInvoking(TimerHandle operation) const;

    // A timed sequence: each step waits, then runs its action. Returns an id to stop it.
    struct Step {
        double wait;
        std::function<void()> action;
    };
    int startSequence(std::vector<Step> steps);
    void stopSequence(int id);
    bool sequenceRunning(int id) const { return sequences_.count(id) != 0; }

    // Runs `step` on every fixed time step with its length in seconds.
    void onFixedStep(std::function<void(double)> step);

    double now() const { return scheduler_.now(); }

    // Ends everything at once: pending calls, sequences and fixed steps, and every callback
    // wrapped by `guard` (store answers). Nothing starts again afterwards.
    void close();
    bool closed() const { return !guard_.open(); }
    // `f` wrapped so that it does nothing once these timers are closed.
    template <typename F>
    auto guard(F f) const {
        return guard_.guard(std::move(f));
    }

  private:
    void runSequenceStep(int id, std::size_t index);

    Scheduler& scheduler_;
    FixedStepper& stepper_;
    void call(int id);

    std::map<int, std::function<void()>> operations_;
    int nextOperation_ = 1;
    std::multimap<int, Scheduler::Handle> invocations_;
    std::map<int, std::pair<std::vector<Step>, Scheduler::Handle>> sequences_;
    int nextSequence_ = 1;
    std::vector<int> fixedSteps_;
    LifetimeGuard guard_;
};

// Runs the fixed-step functions that screens register, in registration order.
class FixedStepper {
  public:
    explicit FixedStepper(double stepLength) : stepLength_(stepLength) {}
    double stepLength() const { return stepLength_; }
    int add(std::function<void(double)> step);
    void remove(int id);
    void runStep();

  private:
    double stepLength_;
    std::map<int, std::function<void(double)>> steps_;
    int nextId_ = 1;
};

}  // namespace kl
