#pragma once
// One watch of the HTTP record store: a streamed GET of the record's address, whose
// events keep a copy of the record that is handed on at each change.
//
// The watch is Watching from the stream's first value until the stream is lost: a reset,
// a stall, the stream's end, an event the copy cannot take, `auth_revoked`, `cancel`, or
// an answer of 5xx, 408 or 429. (`cancel` says access ended, but a store also sends it
// when it stops: asking again finds out which, and a refusal then waits long.) Then it is
// NotWatching and opens the stream again after the write lanes' back-off (about 0.25 s doubling to
// 2 s, the count starting over once a stream has delivered its first value), and the new stream
// starts again from the whole value.
//
// Without a stream for a while, NotWatching, and asked for again every
// `kPlainRetrySeconds`: when the store answers with a plain value (it has no streams; the
// value is handed on as a read would hand it), and after any other refusal (4xx).

#include <memory>
#include <random>
#include <string>

#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/main_queue.h"
#include "records/record_store.h"
#include "records/watched_value.h"

namespace kl {

class HttpRecordWatch final : public std::enable_shared_from_this<HttpRecordWatch> {
  public:
    // How long a watch that got no stream waits before asking again.
    static constexpr double kPlainRetrySeconds = 30.0;

    // Started at once. `http`, `queue` and `clock` must outlive `storeAlive`; once it has
    // expired the watch does nothing more.
    static RecordWatch start(HttpClient& http, MainQueue& queue, const Clock& clock,
                             std::weak_ptr<const void> storeAlive, HttpRequest request,
                             RecordStore::WatchValueCallback onValue,
                             RecordStore::WatchStateCallback onState);

    HttpRecordWatch(HttpClient& http, MainQueue& queue, const Clock& clock,
                    std::weak_ptr<const void> storeAlive, HttpRequest request,
                    RecordStore::WatchValueCallback onValue,
                    RecordStore::WatchStateCallback onState);

    WatchState state() const { return state_; }
    // Nothing of the watch runs from now on.
    void end();

  private:
    void connect();
    void onEvent(const HttpStreamEvent& event);
    void onEnd(const HttpResponse& response);
    // The stream broke: NotWatching, and a new one after the back-off.
    void lost();
    // No stream for now: NotWatching, and a new one asked for after a long wait.
    void withoutStream();
    void reconnectAfter(double seconds);
    // Each returns false when the watch ended inside the caller's callback.
    bool setState(WatchState state);
    bool deliver(std::optional<std::string> text);

    HttpClient& http_;
    MainQueue& queue_;
    const Clock& clock_;
    std::weak_ptr<const void> storeAlive_;
    // The streamed GET: the record's address and the headers it goes with.
    const HttpRequest request_;
    RecordStore::WatchValueCallback onValue_;
    RecordStore::WatchStateCallback onState_;
    HttpStream stream_;
    WatchedValue value_;
    WatchState state_ = WatchState::NotWatching;
    // Whether the current stream has delivered its first value.
    bool live_ = false;
    bool ended_ = false;
    int failures_ = 0;
    // Counts the streams opened, so that a reconnection due for an older one is dropped.
    unsigned attempt_ = 0;
    std::minstd_rand random_;
};

}  // namespace kl
