// The in-process store's watches: a stream per watch, emulated on the store's queue and
// clock, with the HTTP watch's states and reconnections.

#include <utility>

#include "records/in_process_state.h"
#include "records/record_address.h"
#include "records/write_lanes.h"

namespace kl {

namespace {

// The handle's side of a watch. It holds the lasting reference, while the queue and the store's
// lists hold weak ones, so dropping the handle ends the watch. It is a template because the
// store's Watch is private and cannot be named here.
template <class Watch>
class Source final : public RecordWatch::Source {
  public:
    explicit Source(std::shared_ptr<Watch> watch) : watch_(std::move(watch)) {}
    ~Source() override { watch_->end(); }
    WatchState state() const override { return watch_->state(); }

  private:
    std::shared_ptr<Watch> watch_;
};

constexpr double kPlainRetrySeconds = 30.0;
// The middle of the back-off's spread, so that tests know when a watch comes back.
constexpr double kBackOffUnit = 0.5;

}  // namespace

InProcessRecordStore::Watch::Watch(InProcessRecordStore& store, std::string base, std::string name,
                                   WatchValueCallback onValue, WatchStateCallback onState)
    : store_(store),
      alive_(store.state_),
      base_(std::move(base)),
      name_(std::move(name)),
      onValue_(std::move(onValue)),
      onState_(std::move(onState)) {}

void InProcessRecordStore::Watch::opened(std::optional<std::string> text) {
    failures_ = 0;
    // setState runs onState_ first, which may end the watch; the value is then not delivered.
    if (setState(WatchState::Watching) && onValue_) {
        onValue_(std::move(text));
    }
}

void InProcessRecordStore::Watch::changed(std::optional<std::string> text) {
    // A change queued before the watch was lost may arrive afterwards and is dropped here;
    // reopening brings the whole value.
    if (!ended_ && state_ == WatchState::Watching && onValue_) {
        onValue_(std::move(text));
    }
}

void InProcessRecordStore::Watch::answeredPlainly(std::optional<std::string> text) {
    if (!setState(WatchState::NotWatching)) {
        return;
    }
    if (onValue_) {
        onValue_(std::move(text));
    }
    reopenAfter(kPlainRetrySeconds);
}

void InProcessRecordStore::Watch::lost() {
    // Counted before the delay is worked out, so the first loss passes 1. opened() sets the count
    // back to 0.
    ++failures_;
    if (setState(WatchState::NotWatching)) {
        reopenAfter(retryDelay(failures_, kBackOffUnit));
    }
}

// Returns whether the watch is still wanted after the callback, not whether the state changed.
bool InProcessRecordStore::Watch::setState(WatchState state) {
    if (!ended_ && state_ != state) {
        state_ = state;
        if (onState_) {
            onState_(state);
        }
    }
    return !ended_;
}

void InProcessRecordStore::Watch::reopenAfter(double seconds) {
    if (ended_ || alive_.expired()) {
        return;
    }
    // Each call makes earlier timers stale: only the one holding the latest number reopens the
    // watch.
    const unsigned attempt = ++attempt_;
    store_.queue_.postAt(store_.clock_.now() + seconds, [weak = weak_from_this(), attempt] {
        auto watch = weak.lock();
        // `alive_` must be checked before `store_` is used, since that reference dangles once the
        // store is gone.
        if (watch && !watch->ended_ && watch->attempt_ == attempt && !watch->alive_.expired()) {
            watch->store_.openWatch(watch);
        }
    });
}

RecordWatch InProcessRecordStore::watch(const std::string& base, const std::string& name,
                                        WatchValueCallback onValue, WatchStateCallback onState) {
    // An empty name gives an empty handle, and no request is logged.
    if (name.empty()) {
        return {};
    }
    auto watch = std::make_shared<Watch>(*this, base, name, std::move(onValue), std::move(onState));
    openWatch(watch);
    return RecordWatch(std::make_unique<Source<Watch>>(std::move(watch)));
}

void InProcessRecordStore::openWatch(const std::shared_ptr<Watch>& watch) {
    log_.push_back({Method::Watch, recordAddress(watch->base(), watch->name())});
    std::weak_ptr<Watch> weak = watch;
    if (takeFailure()) {
        schedule([weak](State&) {
            if (auto w = weak.lock()) {
                w->lost();
            }
        });
        return;
    }
    schedule([weak](State& state) {
        auto w = weak.lock();
        if (!w || w->ended()) {
            return;
        }
        auto text = state.textOf(w->base(), w->name());
        state.bytesAnswered += text ? text->size() : 0;
        if (state.streams) {
            // Registered before the callbacks run, so a setStreams(false) made inside them loses
            // this watch too.
            state.watches[{w->base(), w->name()}].push_back(weak);
            w->opened(std::move(text));
        } else {
            w->answeredPlainly(std::move(text));
        }
    });
}

void InProcessRecordStore::setStreams(bool on) {
    // Set before the watches are dropped. Openings already queued read the flag when they run, so
    // they get plain answers. Switching on again leaves plain watches to find the stream at their
    // next retry.
    state_->streams = on;
    if (!on) {
        state_->dropWatches();
    }
}

}  // namespace kl
