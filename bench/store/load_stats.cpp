/*
 * Collects latencies per kind and turns them into a text report. Each thread records into its own
 * Stats without locking; merge() then joins the raw samples, since percentiles cannot be combined
 * from finished ones, and report() sorts them at the end.
 */
#include "bench/store/load_stats.h"

#include <algorithm>
#include <cstdio>

namespace kl::load {

void Stats::record(Kind kind, std::chrono::steady_clock::duration latency) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(latency).count();
    micros[static_cast<std::size_t>(kind)].push_back(static_cast<std::uint32_t>(us));
}

void Stats::merge(const Stats& other) {
    for (std::size_t k = 0; k < micros.size(); ++k) {
        micros[k].insert(micros[k].end(), other.micros[k].begin(), other.micros[k].end());
    }
    errors += other.errors;
    missing += other.missing;
}

std::uint64_t Stats::requests() const {
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < micros.size(); ++k) {
        // Relies on the order of Kind: the event kinds come after all request kinds.
        total += k >= static_cast<std::size_t>(Kind::Event) ? 0 : micros[k].size();
    }
    return total;
}

std::string Stats::report(double seconds) {
    char line[256];
    std::string out;
    std::snprintf(line, sizeof line,
                  "requests %llu in %.1f s: %.0f requests/s, errors %llu, events missing %llu\n",
                  static_cast<unsigned long long>(requests()), seconds,
                  static_cast<double>(requests()) / seconds,
                  static_cast<unsigned long long>(errors),
                  static_cast<unsigned long long>(missing));
    out += line;
    std::vector<std::uint32_t> all;
    for (std::size_t k = 0; k < micros.size(); ++k) {
        if (k < static_cast<std::size_t>(Kind::Event)) {
            all.insert(all.end(), micros[k].begin(), micros[k].end());
        }
    }
    // The extra last pass prints all requests together.
    for (std::size_t k = 0; k <= micros.size(); ++k) {
        auto& m = k < micros.size() ? micros[k] : all;
        // An empty list has no last element, and size() - 1 would wrap around.
        if (m.empty()) {
            continue;
        }
        // Sorts the stored samples in place, which is why report() is not const.
        std::sort(m.begin(), m.end());
        const auto at = [&](double q) {
            // Of 10 samples, p50 takes index 5, the sixth smallest.
            return m[std::min(m.size() - 1, static_cast<std::size_t>(q * m.size()))] / 1000.0;
        };
        std::snprintf(line, sizeof line,
                      "  %-10s n=%-9zu p50 %.2f ms  p95 %.2f ms  p99 %.2f ms  max %.2f ms\n",
                      k < micros.size() ? kKindNames[k] : "all requests", m.size(), at(0.50),
                      at(0.95), at(0.99), m.back() / 1000.0);
        out += line;
    }
    return out;
}

}  // namespace kl::load
