/*
 * Holds a bounded backlog of events between the threads that offer them and the connection that
 * sends them. offer() first drops waiting events that the new one replaces, then charges the new
 * text to the stream's budget and to the shared memory, and wakes the reader once until take()
 * finds nothing left. Bytes move from waiting to taken to released as take() and written() are
 * called, with one mutex guarding list, counts and flags.
 */
#include "store/event_queue.h"

#include <algorithm>

namespace kl::store {

namespace {

bool isData(const StreamEvent& event) {
    return event.kind == StreamEvent::Kind::Put || event.kind == StreamEvent::Kind::Patch;
}

// Whether `path` is `base` followed by `child`, or lies below that.
bool atOrBelowChild(const std::vector<std::string>& path, const std::vector<std::string>& base,
                    const std::string& child) {
    return path.size() > base.size() && std::equal(base.begin(), base.end(), path.begin()) &&
           path[base.size()] == child;
}

}  // namespace

EventQueue::~EventQueue() {
    // Bytes taken but not reported as written, as after a failed write, are given back here.
    memory_.release(waitingBytes_ + takenBytes_);
}

// An event may go only if the newer one rewrites all it would write. A put at a/b drops a put at
// a/b/c, but not a patch at a. A patch at a with children b and c drops an older patch at a with
// child b, but not one with b and d.
bool EventQueue::supersedes(const StreamEvent& newer, const StreamEvent& older) {
    if (!isData(older)) {
        return false;
    }
    if (newer.kind == StreamEvent::Kind::Put) {
        return older.path.size() >= newer.path.size() &&
               std::equal(newer.path.begin(), newer.path.end(), older.path.begin());
    }
    for (const std::string& child : newer.children) {
        if (atOrBelowChild(older.path, newer.path, child)) {
            return true;
        }
    }
    return older.kind == StreamEvent::Kind::Patch && older.path == newer.path &&
           std::ranges::all_of(older.children, [&](const std::string& child) {
               return std::ranges::find(newer.children, child) != newer.children.end();
           });
}

void EventQueue::setWake(std::function<void()> wake) {
    bool now = false;
    {
        std::lock_guard lock(mutex_);
        wake_ = std::move(wake);
        now = !woken_ && (!waiting_.empty() || overflowed_);
        woken_ = woken_ || now;
    }
    if (now) {
        wake_();
    }
}

void EventQueue::offer(SharedEvent event) {
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        if (overflowed_) {
            return;
        }
        // Room is given back before the new text is checked: with a budget of 100 and 90 waiting,
        // a 95-byte event that replaces all of it still fits.
        if (isData(*event)) {
            std::erase_if(waiting_, [&](const SharedEvent& older) {
                if (!supersedes(*event, *older)) {
                    return false;
                }
                waitingBytes_ -= older->text.size();
                memory_.release(older->text.size());
                return true;
            });
        }
        const std::size_t size = event->text.size();
        if (waitingBytes_ + size > budget_ || !memory_.reserve(size)) {
            overflowed_ = true;
            memory_.release(waitingBytes_);
            waitingBytes_ = 0;
            waiting_.clear();
        } else {
            waitingBytes_ += size;
            waiting_.push_back(std::move(event));
        }
        // The callback is copied here and called after the lock is released, so that it may use
        // the queue itself.
        if (!woken_ && wake_) {
            woken_ = true;
            wake = wake_;
        }
    }
    if (wake) {
        wake();
    }
}

std::size_t EventQueue::take(std::vector<SharedEvent>& out) {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) {
        // Only an empty take lets the next offer wake again, so a reader has to keep taking until
        // it gets 0.
        woken_ = false;
        return 0;
    }
    const std::size_t bytes = waitingBytes_;
    for (SharedEvent& event : waiting_) {
        out.push_back(std::move(event));
    }
    waiting_.clear();
    takenBytes_ += bytes;
    waitingBytes_ = 0;
    return bytes;
}

void EventQueue::written(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    // Capped, so that no more than was taken can be released.
    bytes = std::min(bytes, takenBytes_);
    takenBytes_ -= bytes;
    memory_.release(bytes);
}

bool EventQueue::overflowed() const {
    std::lock_guard lock(mutex_);
    return overflowed_;
}

std::size_t EventQueue::waitingBytes() const {
    std::lock_guard lock(mutex_);
    return waitingBytes_;
}

}  // namespace kl::store
