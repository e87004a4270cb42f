#pragma once
// The writes and deletes of the HTTP record store, one lane per address. A record is
// always replaced whole, so a lane holds at most the request in flight (or waiting to be
// sent again) and the newest one made after it: the newest content of an address wins,
// and what the lane sends keeps the order in which requests were made.
//
// A request the store did not take (no answer, a reset, a time-out, 5xx, 408, 429) is
// sent again after a back-off, until the store takes it or a newer request of its
// address replaces it. At most one request per address is in flight; nobody waits for
// one. Answers and retries run on the main-thread queue, timed by the given clock.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>

#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/main_queue.h"

namespace kl {

// Seconds to wait before the next attempt after `failures` (1 or more) failed attempts in
// a row: about 0.25 s doubling up to 2 s, spread by `unit` (in [0, 1)) so that devices
// refused together do not come back together.
double retryDelay(int failures, double unit);

// True when the answer settles the request: the store took it (2xx), or refused it for
// good (a 4xx that sending again would only repeat).
bool settlesWrite(const HttpResponse& response);

class WriteLanes : public std::enable_shared_from_this<WriteLanes> {
  public:
    // Made through make_shared (answers find the lanes through a weak pointer, so an
    // answer or retry due after the lanes are gone does nothing). `http`, `queue` and
    // `clock` must outlive them.
    WriteLanes(HttpClient& http, MainQueue& queue, const Clock& clock);

    // `resend` false: sent once, dropped when the store does not take it.
    void send(HttpRequest request, bool resend = true);

    // Hears of each request the store refused for good (a 4xx that settles it).
    using RefusalCallback =
        std::function<void(const std::string& address, int status, const std::string& reason)>;
    void onRefused(RefusalCallback onRefused) { onRefused_ = std::move(onRefused); }

  private:
    struct Write {
        HttpRequest request;
        bool resend = true;
    };
    struct Lane {
        Write current;
        std::optional<Write> next;
        bool inFlight = false;
        int failures = 0;
    };

    void dispatch(const std::string& address, Lane& lane);
    void answered(const std::string& address, const HttpResponse& response);
    void retry(const std::string& address);

    HttpClient& http_;
    MainQueue& queue_;
    const Clock& clock_;
    std::minstd_rand random_;
    std::unordered_map<std::string, Lane> lanes_;
    RefusalCallback onRefused_;
};

}  // namespace kl
