/*
 * Runs delayed calls, repeating calls and sequences on the scheduler it is given, and fixed steps
 * on the stepper. define() stores an operation under an id, which the later calls look up through
 * the handle, and invocations_ maps that id to the scheduler handles still pending. Scheduler
 * callbacks go through guard_, so close() both revokes them and cancels what is recorded.
 */
#include "platform/timers.h"

namespace kl {

Timers::Timers(Scheduler& scheduler, FixedStepper& stepper)
    : scheduler_(scheduler), stepper_(stepper) {}

Timers::~Timers() {
    close();
}

void Timers::close() {
    // Revoked first, so closed() is already true while the cancelling runs and nothing new can be
    // started.
    guard_.revoke();
    cancelAll();
    for (int id : fixedSteps_) {
        stepper_.remove(id);
    }
    fixedSteps_.clear();
}

TimerHandle Timers::define(std::function<void()> operation) {
    const int id = nextOperation_++;
    operations_[id] = std::move(operation);
    return TimerHandle(id);
}

void Timers::call(int id) {
    auto op = operations_.find(id);
    if (op != operations_.end()) {
        // Runs a copy, which stays alive even if the operation destroys these timers.
        auto operation = op->second;
        operation();
    }
}

void Timers::invoke(TimerHandle operation, double delay) {
    const int id = operation.id_;
    if (closed() || operations_.count(id) == 0) {
        return;
    }
    // The callback is created before after() returns its handle, so both share this cell, filled
    // in afterwards.
    auto handle = std::make_shared<Scheduler::Handle>(0);
    *handle = scheduler_.after(delay, guard_.guard([this, id, handle] {
        // Drops this call's entry before running the operation: isInvoking() then no longer counts
        // it, and the operation can invoke itself again.
        for (auto it = invocations_.lower_bound(id); it != invocations_.upper_bound(id); ++it) {
            if (it->second == *handle) {
                invocations_.erase(it);
                break;
            }
        }
        call(id);
    }));
    invocations_.emplace(id, *handle);
}

void Timers::invokeRepeating(TimerHandle operation, double firstDelay, double period) {
    const int id = operation.id_;
    if (closed() || operations_.count(id) == 0) {
        return;
    }
    const Scheduler::Handle handle =
        scheduler_.every(firstDelay, period, guard_.guard([this, id] { call(id); }));
    invocations_.emplace(id, handle);
}

void Timers::cancel(TimerHandle operation) {
    auto range = invocations_.equal_range(operation.id_);
    for (auto it = range.first; it != range.second; ++it) {
        scheduler_.cancel(it->second);
    }
    invocations_.erase(range.first, range.second);
}

void Timers::cancelAll() {
    for (const auto& [name, handle] : invocations_) {
        scheduler_.cancel(handle);
    }
    invocations_.clear();
    for (const auto& [id, sequence] : sequences_) {
        scheduler_.cancel(sequence.second);
    }
    sequences_.clear();
}

bool Timers::isInvoking(TimerHandle operation) const {
    return invocations_.count(operation.id_) != 0;
}

int Timers::startSequence(std::vector<Step> steps) {
    if (closed()) {
        return 0;
    }
    const int id = nextSequence_++;
    sequences_[id] = {std::move(steps), 0};
    runSequenceStep(id, 0);
    return id;
}

void Timers::stopSequence(int id) {
    auto it = sequences_.find(id);
    if (it == sequences_.end()) {
        return;
    }
    scheduler_.cancel(it->second.second);
    sequences_.erase(it);
}

void Timers::runSequenceStep(int id, std::size_t index) {
    auto it = sequences_.find(id);
    if (it == sequences_.end()) {
        return;
    }
    // Past the last step the sequence is erased, which ends sequenceRunning(). An empty sequence
    // ends here at once, though startSequence() still returns its id.
    if (index >= it->second.first.size()) {
        sequences_.erase(it);
        return;
    }
    // The wait counts from the end of the previous action: waits of 1 and 2 run the actions about
    // 1 and 3 seconds after the start.
    it->second.second =
        scheduler_.after(it->second.first[index].wait, guard_.guard([this, id, index] {
            auto found = sequences_.find(id);
            if (found == sequences_.end()) {
                return;
            }
            // Copied because the action may stop its own sequence, which erases the stored steps;
            // the call below then finds nothing and returns.
            auto action = found->second.first[index].action;
            if (action) {
                action();
            }
            runSequenceStep(id, index + 1);
        }));
}

void Timers::onFixedStep(std::function<void(double)> step) {
    if (!guard_.open()) {
        return;
    }
    fixedSteps_.push_back(stepper_.add(std::move(step)));
}

int FixedStepper::add(std::function<void(double)> step) {
    const int id = nextId_++;
    steps_[id] = std::move(step);
    return id;
}

void FixedStepper::remove(int id) {
    steps_.erase(id);
}

void FixedStepper::runStep() {
    // Loops over a snapshot of the ids, so a step may add or remove others: a removed one is
    // skipped, an added one first runs next time.
    std::vector<int> ids;
    ids.reserve(steps_.size());
    for (const auto& [id, step] : steps_) {
        ids.push_back(id);
    }
    for (int id : ids) {
        auto it = steps_.find(id);
        if (it == steps_.end()) {
            continue;
        }
        auto step = it->second;
        step(stepLength_);
    }
}

}  // namespace kl
