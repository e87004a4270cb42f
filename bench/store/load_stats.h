#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace kl::load {

enum class Kind { RecordGet, Put, TreeGet };
inline constexpr std::array<const char*, 3> kKindNames = {"record GET", "PUT", "tree GET"};

// Latencies and failures seen by one thread's devices; merged at the end.
struct Stats {
    std::array<std::vector<std::uint32_t>, 3> micros;  // per Kind
    std::uint64_t errors = 0;  // failed connections, broken answers, statuses other than 200

    void record(Kind kind, std::chrono::steady_clock::duration latency);
    void merge(const Stats& other);
    std::uint64_t requests() const;
    // One block of text: requests per second, then p50/p99/max per kind of request.
    std::string report(double seconds);
};

}  // namespace kl::load
