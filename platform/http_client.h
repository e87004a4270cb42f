#pragma once
// The platform's HTTP client: GET, PUT and DELETE with JSON bodies, and streamed GETs of
// Server-Sent Events. Requests never block the caller; every answer and every event is
// delivered later through the main-thread queue, never on another thread. Errors are
// values in the response, nothing throws.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kl {

enum class HttpMethod { Get, Put, Delete };

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    // Sent for PUT only.
    std::string body = {};
    // Conditions of a PUT or DELETE (RFC 9110): the entity tag the stored value must still
    // have, or that nothing may be stored there yet. Sent only when set.
    std::string ifMatch = {};
    bool ifNoneMatchAny = false;
    // Further headers, sent as given. A request with a name or value that is not plain
    // printable text fails without being sent.
    std::vector<HttpHeader> headers = {};
};

struct HttpResponse {
    // False when no HTTP answer arrived (connect failure, time-out, request refused locally).
    bool transportOk = false;
    // HTTP status code when transportOk, else 0.
    int status = 0;
    std::string body = {};
    // Human-readable reason when !transportOk.
    std::string error;
    // The answer's ETag header as sent (quotes included); empty when it carried none.
    std::string etag = {};
    // The answer's Content-Type header as sent; empty when it carried none.
    std::string contentType = {};

    bool ok() const { return transportOk && status >= 200 && status < 300; }
};

// May be empty: the request is sent and its answer dropped.
using HttpCallback = std::function<void(HttpResponse)>;

// One event of a text/event-stream answer: its `event:` type ("message" when it named
// none) and its `data:` lines joined with "\n".
struct HttpStreamEvent {
    std::string type;
    std::string data;
};

// What a streamed GET hands back, on the main thread. Either may be empty.
struct HttpStreamHandlers {
    // Each event of an event-stream answer, in the order sent.
    std::function<void(HttpStreamEvent)> onEvent;
    // Once, last. An answer that was no event stream (another status, another content
    // type): that whole answer, as a plain GET gives it. An event stream that ended:
    // transportOk false with the reason when it was lost (reset, stalled, an event too
    // large), or transportOk with its status and content type when the server closed it.
    std::function<void(HttpResponse)> onEnd;
};

// Ends its streamed GET when destroyed or ended: no handler of it runs afterwards, even
// for events already on their way. Movable, main thread only.
class HttpStream {
  public:
    HttpStream() = default;
    explicit HttpStream(std::function<void()> end) : end_(std::move(end)) {}
    HttpStream(HttpStream&& other) noexcept : end_(std::exchange(other.end_, {})) {}
    HttpStream& operator=(HttpStream&& other) noexcept {
        if (this != &other) {
            end();
            end_ = std::exchange(other.end_, {});
        }
        return *this;
    }
    ~HttpStream() { end(); }

    void end() {
        if (auto end = std::exchange(end_, {})) {
            end();
        }
    }
    // False once ended (or when it never was a stream).
    bool open() const { return static_cast<bool>(end_); }

  private:
    std::function<void()> end_;
};

class HttpClient {
  public:
    virtual ~HttpClient() = default;

    virtual void request(HttpRequest request, HttpCallback done) = 0;

    // A GET of `request.url` (with `request.headers`) asking for an event stream ("Accept:
    // text/event-stream"), with no time-out while it lives. A client without streams
    // answers it as a plain GET: one `onEnd` with the whole answer, which is what this
    // default does.
    virtual HttpStream stream(HttpRequest request, HttpStreamHandlers handlers) {
        auto live = std::make_shared<HttpStreamHandlers>(std::move(handlers));
        request.method = HttpMethod::Get;
        this->request(std::move(request), [weak = std::weak_ptr(live)](HttpResponse response) {
            if (auto handlers = weak.lock(); handlers && handlers->onEnd) {
                handlers->onEnd(std::move(response));
            }
        });
        return HttpStream([live]() mutable { live.reset(); });
    }

    void get(std::string url, HttpCallback done) {
        request({HttpMethod::Get, std::move(url), {}}, std::move(done));
    }
    void put(std::string url, std::string body, HttpCallback done) {
        request({HttpMethod::Put, std::move(url), std::move(body)}, std::move(done));
    }
    void del(std::string url, HttpCallback done) {
        request({HttpMethod::Delete, std::move(url), {}}, std::move(done));
    }
};

}  // namespace kl
