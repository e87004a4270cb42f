// What one looking device reads from a real knightline-store every 5 seconds, and how long
// its main thread works for it, in the steady state of a long search (the looking players
// are in another band). The store is started and seeded by store_traffic.py.
// Usage: kl_lobby_store_traffic <store base address> [windows]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "store_device.h"

using namespace kl;

namespace {

// Runs `seconds` of real time in small frames; returns the main thread's work in them and
// the longest frame, in milliseconds.
std::pair<double, double> run(StoreDevice& d, double seconds) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    auto last = Clock::now();
    double work = 0.0;
    double longest = 0.0;
    while (Clock::now() < end) {
        const auto now = Clock::now();
        const double dt = std::chrono::duration<double>(now - last).count();
        last = now;
        d.platform.advance(dt);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - now).count();
        work += ms;
        longest = std::max(longest, ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    return {work, longest};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kl_lobby_store_traffic <store base address> [windows]\n");
        return 2;
    }
    const int windows = argc > 2 ? std::atoi(argv[2]) : 4;
    StoreDevice d(argv[1]);
    run(d, 1.0);
    // The frame loop's own cost with nothing to do, taken off each window's work.
    const double idle = run(d, 5.0).first;
    std::printf("idle frames: main_thread_ms=%.2f per 5 s\n", idle);
    d.menu->onPlay();
    run(d, 7.0);  // into the search
    int failures = (d.menu->matchmaking().found() != nullptr) || d.session.isInGame ? 1 : 0;
    for (int w = 0; w < windows; ++w) {
        const std::size_t requests = d.http.requests;
        const std::size_t bytes = d.http.bytesIn;
        const auto [work, longest] = run(d, 5.0);
        std::printf(
            "window %d: requests=%zu bytes_in=%zu accounts_read=%zu main_thread_ms=%.2f "
            "(above idle %.2f) longest_frame_ms=%.2f\n",
            w + 1, d.http.requests - requests, d.http.bytesIn - bytes,
            d.menu->matchmaking().lastInterrogation().scannedCount, work, work - idle, longest);
    }
    if (d.session.isInGame) {
        ++failures;
    }
    std::printf("failures=%d (a pairing in the steady state counts as one)\n", failures);
    return failures == 0 ? 0 : 1;
}
