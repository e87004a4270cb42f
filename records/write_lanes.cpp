/*
 * Sends the writes of each address one at a time and decides after each answer what follows. A
 * request goes out at once on a new lane, otherwise it takes the place of the one waiting. An
 * answer then ends the lane, sends the next request or starts a back-off that ends in retry. A
 * lane exists only while it has a request in flight or waiting, so finding none means the address
 * is idle.
 */
#include "records/write_lanes.h"

#include <algorithm>
#include <utility>

#include "records/record_json.h"

namespace kl {

namespace {

constexpr double kFirstDelay = 0.25;
constexpr double kLongestDelay = 2.0;

}  // namespace

double retryDelay(int failures, double unit) {
    double base = kFirstDelay;
    for (int i = 1; i < failures && base < kLongestDelay; ++i) {
        base *= 2;
    }
    return std::min(base * (0.75 + 0.5 * unit), kLongestDelay);
}

bool settlesWrite(const HttpResponse& response) {
    if (!response.transportOk) {
        return false;
    }
    const int status = response.status;
    if (status >= 200 && status < 300) {
        return true;
    }
    // Time-out and too-many-requests pass; any other 4xx is the store's final word on
    // this request.
    return status >= 400 && status < 500 && status != 408 && status != 429;
}

WriteLanes::WriteLanes(HttpClient& http, MainQueue& queue, const Clock& clock)
    : http_(http), queue_(queue), clock_(clock), random_(std::random_device{}()) {}

void WriteLanes::send(HttpRequest request, bool resend) {
    auto [it, fresh] = lanes_.try_emplace(request.url);
    Lane& lane = it->second;
    Write write{std::move(request), resend};
    if (fresh) {
        lane.current = std::move(write);
        dispatch(it->first, lane);
    } else if (lane.inFlight) {
        // Replaces any request already queued here, which is then never sent.
        lane.next = std::move(write);
    } else {
        // Waiting out a back-off: the newer request goes when the wait is over.
        lane.current = std::move(write);
    }
}

void WriteLanes::dispatch(const std::string& address, Lane& lane) {
    // Set before the request is made, since an answer for a lane not in flight is ignored.
    lane.inFlight = true;
    http_.request(lane.current.request, [weak = weak_from_this(), address](HttpResponse response) {
        if (auto lanes = weak.lock()) {
            lanes->answered(address, response);
        }
    });
}

void WriteLanes::answered(const std::string& address, const HttpResponse& response) {
    auto it = lanes_.find(address);
    if (it == lanes_.end() || !it->second.inFlight) {
        return;
    }
    Lane& lane = it->second;
    lane.inFlight = false;
    // settlesWrite is also true for 2xx, so the status test keeps only refusals.
    if (onRefused_ && response.transportOk && response.status >= 400 && settlesWrite(response)) {
        // From the queue: the handler may make requests of its own, on any lane.
        queue_.post([weak = weak_from_this(), address, status = response.status,
                     reason = errorReason(response.body, response.status)] {
            // Looked up again when the task runs, as the handler may have been replaced by an
            // empty one meanwhile.
            if (auto lanes = weak.lock(); lanes && lanes->onRefused_) {
                lanes->onRefused_(address, status, reason);
            }
        });
    }
    // A write sent once is finished whatever the answer, yet a failed one still counts towards the
    // lane's back-off.
    const bool settled = settlesWrite(response) || !lane.current.resend;
    lane.failures = settlesWrite(response) ? 0 : lane.failures + 1;
    // The newer request moves up before the choice below, so both an immediate send and a retry
    // carry the newest content.
    if (lane.next) {
        lane.current = std::move(*lane.next);
        lane.next.reset();
    } else if (settled) {
        lanes_.erase(it);
        return;
    }
    if (settled) {
        dispatch(it->first, lane);
        return;
    }
    const double unit = std::uniform_real_distribution<double>(0.0, 1.0)(random_);
    queue_.postAt(clock_.now() + retryDelay(lane.failures, unit),
                  [weak = weak_from_this(), address] {
                      if (auto lanes = weak.lock()) {
                          lanes->retry(address);
                      }
                  });
}

// Sends whatever is current when the wait ends, which may be newer than the request that failed.
void WriteLanes::retry(const std::string& address) {
    auto it = lanes_.find(address);
    if (it != lanes_.end() && !it->second.inFlight) {
        dispatch(it->first, it->second);
    }
}

}  // namespace kl
