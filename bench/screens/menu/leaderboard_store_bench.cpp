// The leaderboard against a real knightline-store: from the press to the first rows on
// screen, then frames of steady scrolling (three rows a frame, the next pages fetched on
// the way), each frame's main-thread work timed. The store is started and seeded by
// store_traffic.py --leaderboard.
// Usage: kl_leaderboard_store_bench <store base address> [frames]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/scroll_view.h"
#include "store_device.h"

using namespace kl;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kl_leaderboard_store_bench <store base address> [frames]\n");
        return 2;
    }
    const int frames = argc > 2 ? std::atoi(argv[2]) : 600;
    using Clock = std::chrono::steady_clock;
    StoreDevice d(argv[1]);
    d.platform.settle();
    int failures = 0;
    std::vector<double> opens;
    for (int round = 0; round < 5; ++round) {
        const auto pressed = Clock::now();
        d.menu->onShowLeaderboardPanel();
        while (d.menu->leaderboard().rows().childCount() == 0 &&
               Clock::now() - pressed < std::chrono::seconds(10)) {
            d.platform.advance(0.001);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (d.menu->leaderboard().rows().childCount() == 0) {
            ++failures;
        }
        opens.push_back(std::chrono::duration<double, std::milli>(Clock::now() - pressed).count());
    }
    std::sort(opens.begin(), opens.end());
    std::printf("first page on screen: median %.1f ms, max %.1f ms (5 openings)\n",
                opens[opens.size() / 2], opens.back());

    ScrollView& view =
        *d.menu->canvas().findDescendant("LeaderboardScroll")->getBehaviour<ScrollView>();
    std::vector<double> frameMs;
    for (int f = 0; f < frames; ++f) {
        const auto start = Clock::now();
        view.scrollBy(3 * view.pitch());
        d.platform.advance(1.0 / 60.0);
        frameMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    std::sort(frameMs.begin(), frameMs.end());
    const std::size_t rows = d.menu->leaderboard().rows().childCount();
    std::printf(
        "scrolling %d frames: rows listed %zu, frame median %.3f ms, p99 %.3f ms, max "
        "%.3f ms\n",
        frames, rows, frameMs[frameMs.size() / 2], frameMs[frameMs.size() * 99 / 100],
        frameMs.back());
    if (rows < static_cast<std::size_t>(frames)) {
        ++failures;  // the pages did not keep up with the scrolling
    }
    std::printf("failures=%d\n", failures);
    return failures == 0 ? 0 : 1;
}
