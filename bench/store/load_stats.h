#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kl::load {

// Event: from a write's answer to the arrival of its event on the opponent's stream (not a
// request of its own).
// EventFromSend: the same from the moment the write was sent.
enum class Kind { RecordGet, Put, TreeGet, Event, EventFromSend };
inline constexpr std::array<const char*, 5> kKindNames = {"record GET", "PUT", "tree GET", "event",
                                                          "event/send"};

// Latencies and failures seen by one thread's devices; merged at the end.
struct Stats {
    std::array<std::vector<std::uint32_t>, 5> micros;  // per Kind
    std::uint64_t errors = 0;   // failed connections, broken answers, statuses other than 200
    std::uint64_t missing = 0;  // acknowledged writes whose event never arrived

    void record(Kind kind, std::chrono::steady_clock::duration latency);
    void merge(const Stats& other);
    std::uint64_t requests() const;
    // One block of text: requests per second, then p50/p95/p99/max per kind of request.
    std::string report(double seconds);
};

}  // namespace kl::load
