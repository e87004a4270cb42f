#pragma once
// HttpClient on libcurl: one worker thread drives a curl multi handle, whose connection
// cache keeps connections alive between requests. Answers are posted to the MainQueue.

#include <cstddef>
#include <memory>

#include "platform/http_client.h"
#include "platform/main_queue.h"

struct CurlHttpOptions {
    double connectTimeoutSeconds = 3.0;
    // Whole request, including time spent waiting for a free connection.
    double totalTimeoutSeconds = 5.0;
    // Requests queued or in flight at once; more fail at once, so that a dead store cannot
    // make requests pile up behind the time-outs.
    std::size_t maxPendingRequests = 64;
    // Parallel connections to one host.
    long maxHostConnections = 8;
    // Larger answers fail (a guard against a runaway body).
    std::size_t maxResponseBytes = 64u << 20;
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

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
