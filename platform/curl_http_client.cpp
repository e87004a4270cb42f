/*
 * Sends HTTP requests and streamed GETs from one worker thread that drives a curl multi handle.
 * The main thread puts a Job into `incoming` under the mutex and wakes the worker; run() sorts
 * requests by server, starts as many as perHost permits and posts finished answers to the main
 * queue. Streams share the loop but bypass the per-server queues and have a limit of their own. A
 * job that cannot be started is answered with an error text, whereas shutdown and a dropped stream
 * give no answer.
 */
#include "platform/curl_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/curl_request_headers.h"
#include "platform/curl_stream_transfer.h"
#include "platform/store_url.h"

namespace kl {

namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// A plain request is answered through `done`; a streamed one leaves `done` empty and is answered
// through `stream`.
struct Job {
    HttpRequest request;
    HttpCallback done;
    // Set for a streamed GET.
    std::unique_ptr<StreamPart> stream = {};
};

// One request in flight, owned by the worker thread.
struct Transfer {
    Job job;
    EasyHandle easy;
    // Curl does not copy a header list, so it has to live as long as the transfer.
    CurlHeaderList headers;
    std::string received;
    std::size_t maxBytes = 0;
    bool tooLarge = false;
    char errorText[CURL_ERROR_SIZE] = {};
};

// Curl treats a return value other than `bytes` as a write error. With a limit of 10 and 8 bytes
// held, a chunk of 2 still fits and a chunk of 3 aborts; tooLarge lets responseOf() name the
// cause.
std::size_t onBodyBytes(char* data, std::size_t size, std::size_t count, void* user) {
    auto* transfer = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (transfer->received.size() + bytes > transfer->maxBytes) {
        transfer->tooLarge = true;
        return 0;  // makes curl abort the transfer
    }
    try {
        transfer->received.append(data, bytes);
    } catch (...) {
        // An exception must not pass through curl's C frames, so a failed append becomes an
        // aborted transfer.
        return 0;
    }
    return bytes;
}

// Fractions of a millisecond are cut off: 1.5 s gives 1500, 0.0004 s gives 0. Curl reads 0 as no
// limit for the total time and as its built-in default for connecting.
long millis(double seconds) {
    return seconds <= 0 ? 0L : static_cast<long>(seconds * 1000.0);
}

// Scheme, host and port: the part of a URL that names one server.
std::string originOf(std::string_view url) {
    // The search for the end starts behind "://", whose slashes would otherwise count as the path:
    // for "http" the separator is found at 4 and the search starts at 7.
    const auto scheme = url.find("://");
    const auto from = scheme == std::string_view::npos ? 0 : scheme + 3;
    return std::string(url.substr(0, url.find_first_of("/?#", from)));
}

// A header value must not end the header early or carry control characters.
// The request never reached the server: nothing was sent, because no connection could be
// made (or the name did not resolve). Requests waiting for that server would only fail the
// same way, one connect time-out after another.
bool unreachable(CURLcode result, CURL* easy) {
    if (result != CURLE_COULDNT_CONNECT && result != CURLE_COULDNT_RESOLVE_HOST &&
        result != CURLE_COULDNT_RESOLVE_PROXY && result != CURLE_OPERATION_TIMEDOUT) {
        return false;
    }
    // A time-out can also strike after the request went out. A non-zero request size shows that a
    // server was reached, so the requests waiting for it keep their chance.
    long sent = 0;
    return curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &sent) == CURLE_OK && sent == 0;
}

// The outcome is kept for the whole process: a failed initialisation is not retried by later
// clients.
bool globalInit() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ok;
}

}  // namespace

struct CurlHttpClient::Impl {
    Impl(MainQueue& q, CurlHttpOptions opts)
        : queue(q),
          options(std::move(opts)),
          perHost(std::max(1L, options.maxHostConnections)),
          tokenOk(headerSafe(options.bearerToken)) {
        if (!options.bearerToken.empty()) {
            authorization = "Authorization: Bearer " + options.bearerToken;
        }
        for (const std::string& url : options.tokenOrigins) {
            if (std::string origin = urlOrigin(url); !origin.empty()) {
                tokenOrigins.insert(std::move(origin));
            }
        }
    }

    MainQueue& queue;
    // Declared ahead of perHost and tokenOk because their initialisers read it; the constructor's
    // argument has been moved from by then.
    const CurlHttpOptions options;
    const long perHost;
    const bool tokenOk;
    std::string authorization;
    std::set<std::string> tokenOrigins;

    std::mutex mutex;
    std::deque<Job> incoming;  // guarded by mutex
    bool stopping = false;     // guarded by mutex
    std::atomic<std::size_t> connections{0};
    // How a stream's handle reaches the worker; it may outlive the client.
    std::shared_ptr<StreamCancels> cancels = std::make_shared<StreamCancels>();
    std::uint64_t lastStreamId = 0;  // main thread

    // Declared before `active`, so it is destroyed after it: the easy handles are cleaned up
    // first, then the multi handle, as curl requires.
    MultiHandle multi;
    std::thread worker;
    bool running = false;

    // Worker thread only: the requests of one server, waiting and in flight.
    struct Origin {
        std::deque<Job> waiting;
        // Raised when a request starts and lowered in finish(); it stays within perHost.
        long inFlight = 0;
    };
    std::map<std::string, Origin> origins;
    std::map<CURL*, std::unique_ptr<Transfer>> active;
    // The streams in flight, apart from the requests: they hold their connection for as
    // long as they live, so they do not count against a server's request connections.
    OpenStreams streams;

    void deliver(HttpCallback done, HttpResponse response) {
        if (!done) {
            return;
        }
        // The lambda is mutable so that the response can be moved into the callback; a const
        // capture would be copied.
        queue.post([done = std::move(done), response = std::move(response)]() mutable {
            done(std::move(response));
        });
    }

    void fail(HttpCallback done, std::string reason) {
        HttpResponse response;
        response.error = std::move(reason);
        deliver(std::move(done), std::move(response));
    }

    // Worker thread: makes the easy handle for a transfer and hands it to the multi handle.
    bool start(Transfer* transfer) {
        transfer->maxBytes = options.maxResponseBytes;
        transfer->easy.reset(curl_easy_init());
        CURL* easy = transfer->easy.get();
        if (easy == nullptr) {
            return false;
        }
        const HttpRequest& req = transfer->job.request;
        bool ok = true;
        // One failed option leaves `ok` false for good. The remaining options are still set, and
        // the result is checked once at the end.
        auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
        set(curl_easy_setopt(easy, CURLOPT_URL, req.url.c_str()));
        set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
        set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
        set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                             millis(options.connectTimeoutSeconds)));
        set(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, millis(options.totalTimeoutSeconds)));
        set(curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L));
        set(curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, ""));
        set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &onBodyBytes));
        set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer));
        set(curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText));

        // The token goes only to servers named in tokenOrigins. The constructor leaves out empty
        // origins, so a URL without a recognisable origin does not match.
        const bool tokenDue = !authorization.empty() && tokenOrigins.contains(urlOrigin(req.url));
        transfer->headers = requestHeaders(req, transfer->job.stream != nullptr,
                                           tokenDue ? authorization : std::string_view{});
        curl_slist* headers = transfer->headers.get();
        if (headers == nullptr) {
            return false;
        }
        switch (req.method) {
            case HttpMethod::Get:
                set(curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L));
                break;
            // CURLOPT_POSTFIELDS keeps the pointer without copying, so the body must stay
            // untouched in transfer->job until the transfer ends. It also selects POST, which the
            // custom request turns into PUT, and the explicit size lets a body contain zero bytes.
            case HttpMethod::Put:
                set(curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "PUT"));
                set(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                                     static_cast<curl_off_t>(req.body.size())));
                set(curl_easy_setopt(easy, CURLOPT_POSTFIELDS, req.body.data()));
                break;
            case HttpMethod::Delete:
                set(curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, "DELETE"));
                break;
        }
        set(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers));
        // This has to follow the general options, since curl keeps the last value set: the 0
        // replaces the total time-out given above.
        if (transfer->job.stream) {
            // A live stream has no end to wait for: the stall check stands in for a time-out.
            set(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 0L));
            set(transfer->job.stream->attach(easy));
        }
        // With a failed option the handle is not added to the multi handle, so the caller can
        // simply destroy the transfer.
        return ok && curl_multi_add_handle(multi.get(), easy) == CURLM_OK;
    }

    HttpResponse responseOf(Transfer& transfer, CURLcode result) {
        HttpResponse response;
        // CURLE_OK means that an answer arrived, whatever its status: a 404 also has transportOk
        // set. The body is moved out, so this can be called once per transfer.
        if (result == CURLE_OK) {
            long status = 0;
            curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);
            response.transportOk = true;
            response.status = static_cast<int>(status);
            response.body = std::move(transfer.received);
            curl_header* etag = nullptr;
            if (curl_easy_header(transfer.easy.get(), "ETag", 0, CURLH_HEADER, -1, &etag) ==
                    CURLHE_OK &&
                etag != nullptr && etag->value != nullptr) {
                response.etag = etag->value;
            }
            char* type = nullptr;
            if (curl_easy_getinfo(transfer.easy.get(), CURLINFO_CONTENT_TYPE, &type) == CURLE_OK &&
                type != nullptr) {
                response.contentType = type;
            }
        } else if (transfer.tooLarge) {
            // Tested first because curl itself would report just a write error for this abort.
            response.error = "response too large";
        } else if (transfer.errorText[0] != '\0') {
            response.error = transfer.errorText;
        } else {
            response.error = curl_easy_strerror(result);
        }
        return response;
    }

    // Worker thread: sends what waits for one server while it has a free connection, and
    // forgets the server once nothing of it is left.
    void sendWaiting(std::map<std::string, Origin>::iterator it) {
        // The map entry may be erased at the end, so callers must not use the iterator afterwards.
        // With perHost 2 and five requests, two start now and three wait until finish() calls this
        // again.
        Origin& origin = it->second;
        while (origin.inFlight < perHost && !origin.waiting.empty()) {
            auto transfer = std::make_unique<Transfer>();
            transfer->job = std::move(origin.waiting.front());
            origin.waiting.pop_front();
            if (start(transfer.get())) {
                // Read before the move below empties `transfer`; the raw handle is the key by
                // which finish() finds it again.
                CURL* easy = transfer->easy.get();
                active.emplace(easy, std::move(transfer));
                ++origin.inFlight;
            } else {
                // A request that fails to start takes no slot, so the loop goes straight on to the
                // next one.
                fail(std::move(transfer->job.done), "could not start the request");
            }
        }
        if (origin.inFlight == 0 && origin.waiting.empty()) {
            origins.erase(it);
        }
    }

    void takeIncoming(std::deque<Job> jobs) {
        for (Job& job : jobs) {
            // An unusable token fails the whole batch, including requests to servers that would
            // not have received it.
            if (!tokenOk) {
                failJob(std::move(job), "the bearer token has characters a header cannot carry");
                continue;
            }
            if (job.stream) {
                startStream(std::move(job));
                continue;
            }
            std::string key = originOf(job.request.url);
            origins[key].waiting.push_back(std::move(job));
        }
        // The iterator advances before the call because sendWaiting() may erase the entry it is
        // given; erasing from a std::map leaves other iterators valid.
        for (auto it = origins.begin(); it != origins.end();) {
            sendWaiting(it++);
        }
    }

    // A request or a stream that cannot be sent ends with `reason`.
    void failJob(Job job, std::string reason) {
        if (job.stream) {
            HttpResponse response;
            response.error = std::move(reason);
            job.stream->end(std::move(response));
        } else {
            fail(std::move(job.done), std::move(reason));
        }
    }

    void startStream(Job job) {
        auto transfer = std::make_unique<Transfer>();
        transfer->job = std::move(job);
        // A maxStreams of 0 or less still permits one stream.
        if (streams.size() >= static_cast<std::size_t>(std::max(1L, options.maxStreams))) {
            failJob(std::move(transfer->job), "too many streams open");
        } else if (!start(transfer.get())) {
            failJob(std::move(transfer->job), "could not start the request");
        } else {
            CURL* easy = transfer->easy.get();
            streams.add(*transfer->job.stream, easy);
            active.emplace(easy, std::move(transfer));
        }
    }

    // A stream's handle has ended it: it goes without an answer.
    void dropStream(std::uint64_t id) {
        if (CURL* easy = streams.remove(id)) {
            // The handle must leave the multi handle before erase() destroys the transfer and
            // cleans it up.
            curl_multi_remove_handle(multi.get(), easy);
            active.erase(easy);
        }
    }

    void finish(CURL* easy, CURLcode result) {
        auto it = active.find(easy);
        if (it == active.end()) {
            return;
        }
        // Taking ownership here keeps the easy handle alive for the queries below, although its
        // map entry is already gone.
        std::unique_ptr<Transfer> transfer = std::move(it->second);
        active.erase(it);
        long opened = 0;
        // Curl counts the new connections this transfer needed; 0 means that an existing one was
        // reused.
        if (curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &opened) == CURLE_OK && opened > 0) {
            connections += static_cast<std::size_t>(opened);
        }
        const bool noServer = unreachable(result, easy);
        curl_multi_remove_handle(multi.get(), easy);
        if (transfer->job.stream) {
            streams.remove(transfer->job.stream->id());
            transfer->job.stream->end(responseOf(*transfer, result));
            // Streams were not counted in inFlight, so they skip the per-server bookkeeping below.
            return;
        }
        HttpResponse response = responseOf(*transfer, result);

        // The key must be computed as in takeIncoming(). The entry exists while one of its
        // requests is in flight, since sendWaiting() erases it only at zero.
        auto found = origins.find(originOf(transfer->job.request.url));
        if (found != origins.end()) {
            Origin& origin = found->second;
            --origin.inFlight;
            if (noServer) {
                // These failures are posted before the answer of the request that revealed the
                // problem. Requests already in flight to the same server are left to end on their
                // own.
                for (Job& job : origin.waiting) {
                    fail(std::move(job.done), "store unreachable: " + response.error);
                }
                origin.waiting.clear();
            }
            // Uses the freed slot for the next waiting request, or removes the entry when nothing
            // is left.
            sendWaiting(found);
        }
        deliver(std::move(transfer->job.done), std::move(response));
    }

    void run() {
        for (;;) {
            std::deque<Job> jobs;
            {
                std::lock_guard lock(mutex);
                if (stopping) {
                    break;
                }
                // Swapping keeps the lock short: request() and stream() do not wait while curl
                // works.
                jobs.swap(incoming);
            }
            takeIncoming(std::move(jobs));
            for (std::uint64_t id : cancels->take()) {
                dropStream(id);
            }

            int stillRunning = 0;
            curl_multi_perform(multi.get(), &stillRunning);
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
                if (message->msg == CURLMSG_DONE) {
                    // The message belongs to curl and is invalid once finish() removes the handle,
                    // so the handle and result are passed by value.
                    finish(message->easy_handle, message->data.result);
                }
            }

            for (CURL* easy : streams.stalled(options.streamStallSeconds)) {
                // A stalled stream ends through the same path as a transfer that curl finished,
                // with a time-out as its result.
                finish(easy, CURLE_OPERATION_TIMEDOUT);
            }

            // Sleeps until there is traffic, a wake-up or the time limit. A wake-up sent before
            // the poll begins makes it return at once, so a job queued since the swap is not left
            // lying.
            if (curl_multi_poll(multi.get(), nullptr, 0,
                                streams.pollMillis(options.streamStallSeconds),
                                nullptr) != CURLM_OK) {
                // A failing poll may return immediately; the pause keeps the loop from spinning.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        // Shutting down: what is still in flight or waiting is dropped without an answer.
        for (auto& [easy, transfer] : active) {
            curl_multi_remove_handle(multi.get(), easy);
        }
    }
};

CurlHttpClient::CurlHttpClient(MainQueue& queue, CurlHttpOptions options)
    : impl_(std::make_unique<Impl>(queue, std::move(options))) {
    if (!globalInit()) {
        // `running` stays false, and requests are then answered with an error instead of being
        // queued.
        return;
    }
    impl_->multi.reset(curl_multi_init());
    if (!impl_->multi) {
        return;
    }
    // Streams hold connections of their own beside the requests'.
    const long connections = impl_->perHost + std::max(1L, impl_->options.maxStreams);
    // With 6 request connections per host and 2 streams the limit is 8, so open streams cannot
    // starve the requests.
    curl_multi_setopt(impl_->multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, connections);
    curl_multi_setopt(impl_->multi.get(), CURLMOPT_MAXCONNECTS, connections);
    try {
        // The raw pointer stays valid because Impl is on the heap and the destructor joins the
        // thread before releasing it.
        impl_->worker = std::thread([impl = impl_.get()] { impl->run(); });
        impl_->running = true;
        impl_->cancels->open([multi = impl_->multi.get()] { curl_multi_wakeup(multi); });
    } catch (...) {
        // No worker: every request fails at once.
    }
}

CurlHttpClient::~CurlHttpClient() {
    // Stream handles can outlive the client, and the wake-up given to `cancels` uses the multi
    // handle that is about to be destroyed.
    impl_->cancels->close();
    if (!impl_->running) {
        return;
    }
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    // Without this the worker could sleep in its poll until the time limit before it sees
    // `stopping`.
    curl_multi_wakeup(impl_->multi.get());
    impl_->worker.join();
}

void CurlHttpClient::request(HttpRequest request, HttpCallback done) {
    try {
        if (!impl_->running) {
            impl_->fail(std::move(done), "HTTP client not available");
            return;
        }
        {
            std::lock_guard lock(impl_->mutex);
            impl_->incoming.push_back({std::move(request), std::move(done)});
        }
        // Called after the lock is released, so the woken worker does not run into a mutex still
        // held here.
        curl_multi_wakeup(impl_->multi.get());
    } catch (...) {
        // Out of memory: the request is lost, like any other failed request.
    }
}

HttpStream CurlHttpClient::stream(HttpRequest request, HttpStreamHandlers handlers) {
    try {
        auto live = std::make_shared<HttpStreamHandlers>(std::move(handlers));
        const std::uint64_t id = ++impl_->lastStreamId;
        auto part = std::make_unique<StreamPart>(
            id, impl_->queue, live, impl_->options.maxEventBytes, impl_->options.maxResponseBytes);
        // Captures `cancels` by shared ownership and not the client, so a handle can still be
        // ended after the client is gone.
        HttpStream handle([live, id, cancels = impl_->cancels]() mutable {
            live.reset();
            cancels->cancel(id);
        });
        // A stream is sent as a GET without a body, whatever the caller filled in.
        request.method = HttpMethod::Get;
        request.body.clear();
        Job job{std::move(request), {}, std::move(part)};
        if (!impl_->running) {
            impl_->failJob(std::move(job), "HTTP client not available");
            return handle;
        }
        {
            std::lock_guard lock(impl_->mutex);
            impl_->incoming.push_back(std::move(job));
        }
        curl_multi_wakeup(impl_->multi.get());
        return handle;
    } catch (...) {
        // Out of memory: no stream, as if it had never been asked for.
        return {};
    }
}

std::size_t CurlHttpClient::connectionsOpened() const {
    // Updated when a transfer finishes, so connections opened by those still in flight are not yet
    // included.
    return impl_->connections;
}

}  // namespace kl
