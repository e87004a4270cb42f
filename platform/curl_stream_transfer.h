#pragma once
// Inside the curl client: the worker thread's side of streamed GETs (the events read from
// the bytes and posted to the main queue, the time without bytes), and the way a
// stream's handle on the main thread asks the worker to drop it.

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http_client.h"
#include "platform/main_queue.h"
#include "platform/sse_parser.h"

namespace kl {

// One streamed GET, worker thread only (made on the main thread before it is handed over).
class StreamPart {
  public:
    // Only the handle on the main thread owns `handlers`; this holds them weakly, so an
    // event posted before the handle ended finds them gone and is dropped. An event over
    // `maxEventBytes`, or a plain answer over `maxPlainBytes`, ends the transfer.
    StreamPart(std::uint64_t id, MainQueue& queue, std::weak_ptr<HttpStreamHandlers> handlers,
               std::size_t maxEventBytes, std::size_t maxPlainBytes);

    std::uint64_t id() const { return id_; }

    // Makes `easy` hand its body bytes to this part.
    CURLcode attach(CURL* easy);

    // True (and broken from then on) once no byte came for `seconds`; never when 0 or less.
    bool stalled(double seconds);

    // Posts the end, after every event posted before it: `transfer` as the client read the
    // answer, with this part's reading of the body.
    void end(HttpResponse transfer);

  private:
    static std::size_t onBytes(char* data, std::size_t size, std::size_t count, void* user);
    bool take(std::string_view bytes);

    const std::uint64_t id_;
    MainQueue& queue_;
    std::weak_ptr<HttpStreamHandlers> handlers_;
    SseParser parser_;
    const std::size_t maxPlainBytes_;
    CURL* easy_ = nullptr;
    std::chrono::steady_clock::time_point lastBytes_ = std::chrono::steady_clock::now();
    bool headRead_ = false;
    // A 200 with an event-stream content type is read as events; anything else is kept
    // whole, like a plain answer.
    bool eventStream_ = false;
    std::string plain_;
    std::string broken_;
};

// The streams in flight, by id, with their transfers.
class OpenStreams {
  public:
    void add(StreamPart& part, CURL* easy) { open_[part.id()] = {&part, easy}; }
    // The transfer of the stream, forgotten here; null when it is not open.
    CURL* remove(std::uint64_t id);
    std::size_t size() const { return open_.size(); }
    // The transfers that received nothing for `seconds`.
    std::vector<CURL*> stalled(double seconds);
    // How long the worker may sleep so that a stall is seen soon after its time.
    int pollMillis(double stallSeconds) const;

  private:
    struct Open {
        StreamPart* part;
        CURL* easy;
    };
    std::map<std::uint64_t, Open> open_;
};

// The streams their handles have ended, waiting for the worker. The handles may outlive
// the client: once closed, ending a stream does nothing.
class StreamCancels {
  public:
    // `wake` wakes the worker; called on each cancel, under this object's lock.
    void open(std::function<void()> wake);
    void close();
    void cancel(std::uint64_t id);
    std::vector<std::uint64_t> take();

  private:
    std::mutex mutex_;
    std::function<void()> wake_;
    std::vector<std::uint64_t> ids_;
};

}  // namespace kl
