/*
 * Reads the body of a streamed GET on the worker thread and hands the results to the main queue.
 * curl calls `onBytes`, which settles once whether the answer is an event stream; `take` then
 * either parses and posts events or gathers a plain body, and `end` posts the final response. The
 * first failure is kept in `broken_` and outranks curl's own result. Cancels travel the other way,
 * from the handle to the worker, through a list guarded by a mutex.
 */
#include "platform/curl_stream_transfer.h"

#include <algorithm>
#include <utility>

namespace kl {

namespace {

// Compares the start without regard to case, then requires the type to end there:
// "Text/Event-Stream; charset=utf-8" passes, "text/event-streams" does not.
bool namesEventStream(std::string_view contentType) {
    constexpr std::string_view kType = "text/event-stream";
    if (contentType.size() < kType.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kType.size(); ++i) {
        const char c = contentType[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kType[i]) {
            return false;
        }
    }
    const std::string_view rest = contentType.substr(kType.size());
    return rest.empty() || rest.front() == ';' || rest.front() == ' ';
}

}  // namespace

StreamPart::StreamPart(std::uint64_t id, MainQueue& queue,
                       std::weak_ptr<HttpStreamHandlers> handlers, std::size_t maxEventBytes,
                       std::size_t maxPlainBytes)
    : id_(id),
      queue_(queue),
      handlers_(std::move(handlers)),
      parser_(maxEventBytes),
      maxPlainBytes_(maxPlainBytes) {}

// curl keeps the raw `this`, so the part must stay at its address until the transfer is over.
CURLcode StreamPart::attach(CURL* easy) {
    easy_ = easy;
    CURLcode code = curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &StreamPart::onBytes);
    return code == CURLE_OK ? curl_easy_setopt(easy, CURLOPT_WRITEDATA, this) : code;
}

std::size_t StreamPart::onBytes(char* data, std::size_t size, std::size_t count, void* user) {
    auto* part = static_cast<StreamPart*>(user);
    const std::size_t bytes = size * count;
    part->lastBytes_ = std::chrono::steady_clock::now();
    // The status and content type are known by the first body bytes, so they are read then and
    // only once. An answer without a body never gets here and ends as a plain, empty one.
    if (!part->headRead_) {
        part->headRead_ = true;
        long status = 0;
        char* type = nullptr;
        curl_easy_getinfo(part->easy_, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo(part->easy_, CURLINFO_CONTENT_TYPE, &type);
        part->eventStream_ = status == 200 && type != nullptr && namesEventStream(type);
    }
    // Returning fewer bytes than given makes curl abort the transfer.
    return part->take(std::string_view(data, bytes)) ? bytes : 0;
}

bool StreamPart::take(std::string_view bytes) {
    // An exception must not travel through curl's C frames, so it becomes a reason and a false
    // result.
    try {
        if (!eventStream_) {
            if (plain_.size() + bytes.size() > maxPlainBytes_) {
                broken_ = "response too large";
                return false;
            }
            plain_.append(bytes);
            return true;
        }
        std::vector<HttpStreamEvent> events;
        const bool fine = parser_.feed(bytes, events);
        // Events completed before the parser gave up are still posted, ahead of the end.
        for (HttpStreamEvent& event : events) {
            // The task captures the weak pointer and not `this`, so it may run after the part is
            // gone. The locked pointer keeps the handlers alive during the call, even if the
            // callback drops the stream's handle.
            queue_.post([handlers = handlers_, event = std::move(event)]() mutable {
                if (auto live = handlers.lock(); live && live->onEvent) {
                    live->onEvent(std::move(event));
                }
            });
        }
        if (!fine) {
            broken_ = "stream event too large";
        }
        return fine;
    } catch (...) {
        broken_ = "out of memory reading the stream";
        return false;
    }
}

bool StreamPart::stalled(double seconds) {
    // A part that is already broken keeps its first reason and is not reported as stalled again.
    if (seconds <= 0 || !broken_.empty()) {
        return false;
    }
    // Until the first body bytes arrive, the silence counts from the part's construction.
    const std::chrono::duration<double> quiet = std::chrono::steady_clock::now() - lastBytes_;
    if (quiet.count() < seconds) {
        return false;
    }
    broken_ = "stream stalled: nothing received for " + std::to_string(seconds) + " s";
    return true;
}

void StreamPart::end(HttpResponse transfer) {
    HttpResponse response;
    // When this side aborted the transfer, curl would report only a write error, so the stored
    // reason replaces the whole response. Otherwise the body is the gathered plain text, or empty
    // for events, which were already delivered one by one.
    if (!broken_.empty()) {
        response.error = std::move(broken_);
    } else {
        response = std::move(transfer);
        response.body = eventStream_ ? std::string() : std::move(plain_);
    }
    try {
        queue_.post([handlers = handlers_, response = std::move(response)]() mutable {
            if (auto live = handlers.lock(); live && live->onEnd) {
                live->onEnd(std::move(response));
            }
        });
    } catch (...) {
        // Out of memory: the end is lost with the rest of the stream.
    }
}

CURL* OpenStreams::remove(std::uint64_t id) {
    auto found = open_.find(id);
    if (found == open_.end()) {
        return nullptr;
    }
    CURL* easy = found->second.easy;
    open_.erase(found);
    return easy;
}

std::vector<CURL*> OpenStreams::stalled(double seconds) {
    std::vector<CURL*> out;
    for (auto& [id, open] : open_) {
        if (open.part->stalled(seconds)) {
            out.push_back(open.easy);
        }
    }
    return out;
}

int OpenStreams::pollMillis(double stallSeconds) const {
    if (open_.empty() || stallSeconds <= 0) {
        return 1000;
    }
    // A quarter of the stall time in milliseconds, kept within 10 to 1000: 1 s gives 250, 45 s
    // gives 11250 and so 1000.
    return static_cast<int>(std::clamp(stallSeconds * 250.0, 10.0, 1000.0));
}

void StreamCancels::open(std::function<void()> wake) {
    std::lock_guard lock(mutex_);
    wake_ = std::move(wake);
}

void StreamCancels::close() {
    std::lock_guard lock(mutex_);
    wake_ = {};
}

void StreamCancels::cancel(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    // An empty `wake_` means closed or not yet opened, and the id is not kept.
    if (!wake_) {
        return;
    }
    try {
        ids_.push_back(id);
    } catch (...) {
        return;  // out of memory: the transfer runs on unseen until the client goes
    }
    // The id is stored first, so the woken worker finds it. Holding the lock means that no wake
    // can run once `close` has returned; `wake_` must therefore not call back into this object,
    // which would deadlock.
    wake_();
}

std::vector<std::uint64_t> StreamCancels::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(ids_, {});
}

}  // namespace kl
