#include "platform/main_queue.h"

#include <algorithm>
#include <limits>
#include <utility>

void MainQueue::post(Task task) {
    postAt(-std::numeric_limits<double>::infinity(), std::move(task));
}

void MainQueue::postAt(double dueTime, Task task) {
    if (!task) {
        return;
    }
    std::function<void()> wakeUp;
    {
        std::lock_guard lock(mutex_);
        entries_.push_back({dueTime, nextSeq_++, std::move(task)});
        wakeUp = wakeUp_;
    }
    if (wakeUp) {
        wakeUp();
    }
}

void MainQueue::setWakeUp(std::function<void()> wakeUp) {
    std::lock_guard lock(mutex_);
    wakeUp_ = std::move(wakeUp);
}

std::size_t MainQueue::drain(double now) {
    std::vector<Entry> due;
    {
        std::lock_guard lock(mutex_);
        // Entries are kept in posting order, so a stable partition keeps that order in
        // both halves.
        auto firstLater = std::stable_partition(entries_.begin(), entries_.end(),
                                                [now](const Entry& e) { return e.due <= now; });
        due.assign(std::make_move_iterator(entries_.begin()), std::make_move_iterator(firstLater));
        entries_.erase(entries_.begin(), firstLater);
    }
    for (Entry& entry : due) {
        try {
            entry.task();
        } catch (...) {
            // One faulty callback must not stop the frame loop or the answers behind it.
        }
    }
    return due.size();
}

std::size_t MainQueue::pending() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::optional<double> MainQueue::nextDueTime() const {
    std::lock_guard lock(mutex_);
    if (entries_.empty()) {
        return std::nullopt;
    }
    auto it = std::min_element(entries_.begin(), entries_.end(),
                               [](const Entry& a, const Entry& b) { return a.due < b.due; });
    return it->due;
}
