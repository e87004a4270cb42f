/*
 * Keeps a record watched through a streamed GET that is opened again after it ends. connect()
 * opens the stream, onEvent() folds events into the copy and hands on the whole value, and onEnd()
 * sorts endings into a short or a long wait before the next connect(). The handle's Source owns
 * the watch, while stream and timer callbacks hold it weakly. A caller's callback may end the
 * watch from inside, so work after one goes on only if setState() or deliver() returns true.
 */
#include "records/http_record_watch.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "records/write_lanes.h"

namespace kl {

namespace {

class Source final : public RecordWatch::Source {
  public:
    explicit Source(std::shared_ptr<HttpRecordWatch> watch) : watch_(std::move(watch)) {}
    // Calls end() outright, since a callback in progress may hold another strong reference and
    // would otherwise carry on.
    ~Source() override { watch_->end(); }
    WatchState state() const override { return watch_->state(); }

  private:
    std::shared_ptr<HttpRecordWatch> watch_;
};

// Compares the start only, because parameters may follow, as in "text/event-stream;
// charset=utf-8".
bool isEventStream(const HttpResponse& response) {
    return response.contentType.starts_with("text/event-stream");
}

// A plain answer's value as a watch hands it on: none for null.
std::optional<std::string> plainValue(std::string body) {
    // Parsing with exceptions off yields a discarded value for invalid JSON, and such a body is
    // handed on unchanged.
    const auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_null()) {
        return std::nullopt;
    }
    return body;
}

}  // namespace

RecordWatch HttpRecordWatch::start(HttpClient& http, MainQueue& queue, const Clock& clock,
                                   std::weak_ptr<const void> storeAlive, HttpRequest request,
                                   RecordStore::WatchValueCallback onValue,
                                   RecordStore::WatchStateCallback onState) {
    auto watch = std::make_shared<HttpRecordWatch>(http, queue, clock, std::move(storeAlive),
                                                   std::move(request), std::move(onValue),
                                                   std::move(onState));
    // Not done in the constructor: weak_from_this() gives a usable pointer only once a shared_ptr
    // owns the object.
    watch->connect();
    return RecordWatch(std::make_unique<Source>(std::move(watch)));
}

HttpRecordWatch::HttpRecordWatch(HttpClient& http, MainQueue& queue, const Clock& clock,
                                 std::weak_ptr<const void> storeAlive, HttpRequest request,
                                 RecordStore::WatchValueCallback onValue,
                                 RecordStore::WatchStateCallback onState)
    : http_(http),
      queue_(queue),
      clock_(clock),
      storeAlive_(std::move(storeAlive)),
      request_(std::move(request)),
      onValue_(std::move(onValue)),
      onState_(std::move(onState)),
      random_(std::random_device{}()) {}

void HttpRecordWatch::end() {
    ended_ = true;
    stream_.end();
}

void HttpRecordWatch::connect() {
    if (ended_ || storeAlive_.expired()) {
        return;
    }
    ++attempt_;
    live_ = false;
    value_.clear();
    std::weak_ptr<HttpRecordWatch> weak = weak_from_this();
    // A strong capture would let the watch keep itself alive through its own stream. The lock()
    // holds it for the length of one handler, even if a callback drops the handle meanwhile.
    stream_ = http_.stream(request_, {[weak](HttpStreamEvent event) {
                                          if (auto watch = weak.lock()) {
                                              watch->onEvent(event);
                                          }
                                      },
                                      [weak](HttpResponse response) {
                                          if (auto watch = weak.lock()) {
                                              watch->onEnd(response);
                                          }
                                      }});
}

void HttpRecordWatch::onEvent(const HttpStreamEvent& event) {
    if (ended_) {
        return;
    }
    if (event.type == "put" || event.type == "patch") {
        // Later patches would build on a wrong copy, so an event that cannot be applied costs the
        // stream.
        if (!value_.apply(event.type, event.data)) {
            lost();
            return;
        }
        if (!live_) {
            live_ = true;
            // Cleared at the first value and not at connecting, so a store that accepts streams
            // but drops them before any value still meets a growing back-off.
            failures_ = 0;
            if (!setState(WatchState::Watching)) {
                return;
            }
        }
        deliver(value_.text());
    } else if (event.type == "auth_revoked" || event.type == "cancel") {
        lost();
    }
    // keep-alive and unknown events only show the stream is alive.
}

void HttpRecordWatch::onEnd(const HttpResponse& response) {
    if (ended_) {
        return;
    }
    const int status = response.status;
    // An event stream that ends counts as lost even with status 200. A 404, by contrast, falls
    // through to withoutStream() and its 30 second wait.
    if (!response.transportOk || isEventStream(response) || status >= 500 || status == 408 ||
        status == 429) {
        lost();
    } else if (response.ok()) {
        stream_.end();
        // The state is told before the value. If either callback ends the watch, the rest is
        // skipped and no retry is posted.
        if (setState(WatchState::NotWatching) && deliver(plainValue(response.body))) {
            reconnectAfter(kPlainRetrySeconds);
        }
    } else {
        withoutStream();
    }
}

void HttpRecordWatch::lost() {
    stream_.end();
    // Raised before the delay is worked out, so the first loss asks for the delay of failure 1.
    ++failures_;
    if (setState(WatchState::NotWatching)) {
        const double unit = std::uniform_real_distribution<double>(0.0, 1.0)(random_);
        reconnectAfter(retryDelay(failures_, unit));
    }
}

void HttpRecordWatch::withoutStream() {
    stream_.end();
    if (setState(WatchState::NotWatching)) {
        reconnectAfter(kPlainRetrySeconds);
    }
}

void HttpRecordWatch::reconnectAfter(double seconds) {
    // If attempt 3 posted this task and attempt 4 has opened since, the numbers differ and the
    // task does nothing.
    queue_.postAt(clock_.now() + seconds, [weak = weak_from_this(), attempt = attempt_] {
        if (auto watch = weak.lock(); watch && watch->attempt_ == attempt) {
            watch->connect();
        }
    });
}

// The callback hears changes only: a second loss in a row is silent. The return value tells
// whether the watch goes on, not whether the state changed.
bool HttpRecordWatch::setState(WatchState state) {
    if (state_ != state) {
        state_ = state;
        if (onState_) {
            onState_(state);
        }
    }
    return !ended_;
}

bool HttpRecordWatch::deliver(std::optional<std::string> text) {
    if (onValue_) {
        onValue_(std::move(text));
    }
    return !ended_;
}

}  // namespace kl
