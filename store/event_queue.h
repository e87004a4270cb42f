#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "store/answer_memory.h"
#include "store/stream_event.h"

namespace kl::store {

// The events waiting for one stream's reader. The writer offers them from its thread, the
// stream's connection takes them from its own. A reader that falls behind gets the newest value
// per changed path: an event that replaces what a waiting one would write drops it. Waiting
// events are charged to the answer memory; when they pass the stream's budget (or the answer
// memory is spent) the queue gives up: it drops them and reports itself overflowed, so that the
// stream is closed.
class EventQueue {
  public:
    EventQueue(AnswerMemory& memory, std::size_t budget) : memory_(memory), budget_(budget) {}
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // Called, from whichever thread offers, when events arrive in an empty queue that nobody
    // has taken from since; called at once when something already waits.
    void setWake(std::function<void()> wake);

    void offer(SharedEvent event);

    // Appends what waits to `out`, oldest first, and answers the bytes of the texts; they stay
    // charged until written() gives them back. When nothing waits, the next offer wakes again.
    std::size_t take(std::vector<SharedEvent>& out);
    void written(std::size_t bytes);

    bool overflowed() const;
    // Bytes waiting, not yet taken.
    std::size_t waitingBytes() const;

  private:
    static bool supersedes(const StreamEvent& newer, const StreamEvent& older);

    AnswerMemory& memory_;
    const std::size_t budget_;
    mutable std::mutex mutex_;
    std::deque<SharedEvent> waiting_;
    std::size_t waitingBytes_ = 0;
    std::size_t takenBytes_ = 0;  // taken, not yet written
    bool woken_ = false;
    bool overflowed_ = false;
    std::function<void()> wake_;
};

}  // namespace kl::store
