#include "platform/timers.h"

namespace kl {

Timers::Timers(Scheduler& scheduler, FixedStepper& stepper)
    : scheduler_(scheduler), stepper_(stepper) {}

Timers::~Timers() {
    close();
}

void Timers::close() {
    guard_.revoke();
    cancelAll();
    for (int id : fixedSteps_) {
        stepper_.remove(id);
    }
    fixedSteps_.clear();
}

void Timers::define(const std::string& name, std::function<void()> operation) {
    operations_[name] = std::move(operation);
}

void Timers::invoke(const std::string& name, double delay) {
    if (closed() || operations_.count(name) == 0) {
        return;
    }
    auto handle = std::make_shared<Scheduler::Handle>(0);
    *handle = scheduler_.after(delay, guard_.guard([this, name, handle] {
        for (auto it = invocations_.lower_bound(name); it != invocations_.upper_bound(name); ++it) {
            if (it->second == *handle) {
                invocations_.erase(it);
                break;
            }
        }
        auto op = operations_.find(name);
        if (op != operations_.end()) {
            auto operation = op->second;
            operation();
        }
    }));
    invocations_.emplace(name, *handle);
}

void Timers::invokeRepeating(const std::string& name, double firstDelay, double period) {
    if (closed() || operations_.count(name) == 0) {
        return;
    }
    const Scheduler::Handle handle =
        scheduler_.every(firstDelay, period, guard_.guard([this, name] {
            auto op = operations_.find(name);
            if (op != operations_.end()) {
                auto operation = op->second;
                operation();
            }
        }));
    invocations_.emplace(name, handle);
}

void Timers::cancelInvoke(const std::string& name) {
    auto range = invocations_.equal_range(name);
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

bool Timers::isInvoking(const std::string& name) const {
    return invocations_.count(name) != 0;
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
    if (index >= it->second.first.size()) {
        sequences_.erase(it);
        return;
    }
    it->second.second =
        scheduler_.after(it->second.first[index].wait, guard_.guard([this, id, index] {
            auto found = sequences_.find(id);
            if (found == sequences_.end()) {
                return;
            }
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
