#pragma once
// The platform's HTTP client: GET, PUT and DELETE with JSON bodies. Requests never block
// the caller; every answer is delivered later through the main-thread queue, never on
// another thread. Errors are values in the response, nothing throws.

#include <functional>
#include <string>

namespace kl {

enum class HttpMethod { Get, Put, Delete };

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;
    // Sent for PUT only.
    std::string body;
    // Conditions of a PUT or DELETE (RFC 9110): the entity tag the stored value must still
    // have, or that nothing may be stored there yet. Sent only when set.
    std::string ifMatch = {};
    bool ifNoneMatchAny = false;
};

struct HttpResponse {
    // False when no HTTP answer arrived (connect failure, time-out, request refused locally).
    bool transportOk = false;
    // HTTP status code when transportOk, else 0.
    int status = 0;
    std::string body;
    // Human-readable reason when !transportOk.
    std::string error;
    // The answer's ETag header as sent (quotes included); empty when it carried none.
    std::string etag = {};

    bool ok() const { return transportOk && status >= 200 && status < 300; }
};

// May be empty: the request is sent and its answer dropped.
using HttpCallback = std::function<void(HttpResponse)>;

class HttpClient {
  public:
    virtual ~HttpClient() = default;

    virtual void request(HttpRequest request, HttpCallback done) = 0;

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
