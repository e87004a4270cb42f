#include "platform/main_queue.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <string>
#include <utility>

#include "platform/log.h"

namespace kl {

namespace {

std::atomic<std::size_t> thrownTotal{0};

}  // namespace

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
    // One faulty callback must not stop the frame loop or the answers behind it, but it is
    // a fault all the same: it is reported, never swallowed.
    for (Entry& entry : due) {
        try {
            entry.task();
        } catch (const std::exception& e) {
            reportThrown(e.what());
        } catch (...) {
            reportThrown("an exception of unknown type");
        }
    }
    return due.size();
}

void MainQueue::reportThrown(const char* what) noexcept {
    ++thrown_;
    ++thrownTotal;
    const char* prefix = "a main-thread callback threw: ";
    try {
        if (log_ != nullptr) {
            log_->write(std::string(prefix) + what);
            return;
        }
    } catch (...) {
        // The log failed too: stderr still takes the line.
    }
    std::fprintf(stderr, "%s%s\n", prefix, what);
}

std::size_t MainQueue::thrownInProcess() {
    return thrownTotal;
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

}  // namespace kl
