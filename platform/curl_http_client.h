#pragma once
// HttpClient on libcurl: one worker thread drives a curl multi handle, whose connection
// cache keeps connections alive between requests. Answers are posted to the MainQueue.
//
// At most `maxHostConnections` requests are in flight to one host; the others wait in a
// queue in the order they were made, bounded only by memory. A request's time-out counts
// from when it is sent, not from when it was queued. When the host cannot be reached at
// all (no name, no connection), the requests waiting for it fail at once, each with a
// clear reason, instead of each waiting out its own connect time-out.
//
// A streamed GET holds a connection of its own for as long as it lives, beside the
// requests' connections: it does not count against `maxHostConnections` and never waits
// in their queue. It has no time-out once connected; a stream that receives nothing at all
// (not even a keep-alive) for `streamStallSeconds` is taken as lost and ends with that
// reason. The bearer token goes with it under the same rule as with every request.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/http_client.h"
#include "platform/main_queue.h"

namespace kl {

struct CurlHttpOptions {
    double connectTimeoutSeconds = 3.0;
    // Whole request, from when it is sent.
    double totalTimeoutSeconds = 5.0;
    // Requests in flight to one host at once, each on its own kept-alive connection.
    long maxHostConnections = 8;
    // Larger answers fail (a guard against a runaway body).
    std::size_t maxResponseBytes = 64u << 20;
    // When not empty, sent as "Authorization: Bearer <token>" with every request, for a
    // store that is locked, to the origins of `tokenOrigins` only. It is never written to
    // a log or to an error text. A token with characters outside visible ASCII makes every
    // request fail unsent.
    std::string bearerToken;
    // Addresses of the servers the token is meant for (only their origins count, as
    // store_url.h gives them); a request to any other server goes without the token.
    std::vector<std::string> tokenOrigins;
    // A stream silent for this long is lost (0: never). Stores send a keep-alive every 30 s.
    double streamStallSeconds = 45.0;
    // Streams open at once; one more ends at once with a clear reason.
    long maxStreams = 16;
    // A larger event ends its stream (a guard against a runaway line).
    std::size_t maxEventBytes = std::size_t{1} << 20;
};

class CurlHttpClient final : public HttpClient {
  public:
    // `queue` must outlive the client. When the worker cannot be started, every request
    // fails (transportOk false) through the queue.
    explicit CurlHttpClient(MainQueue& queue, CurlHttpOptions options = {});
    // Stops the worker and joins it. Requests still pending are dropped: their callbacks
    // are never called. Answers already posted to the queue stay there.
    ~CurlHttpClient() override;

    CurlHttpClient(const CurlHttpClient&) = delete;
    CurlHttpClient& operator=(const CurlHttpClient&) = delete;

    void request(HttpRequest request, HttpCallback done) override;
    // Handles may outlive the client: once it is gone, ending one does nothing.
    HttpStream stream(HttpRequest request, HttpStreamHandlers handlers) override;

    // Connections opened so far (any thread): with keep-alive this stays at most the
    // connections in use at once, however many requests went out.
    std::size_t connectionsOpened() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kl
