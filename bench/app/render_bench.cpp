// Frame times of the match screen drawn by the software renderer into memory, the slowest
// way the app draws. A full redraw happens on every fixed step while a piece slides.
//   build/bin/kl_app_render_bench
// Counters: frame_ms_mean and frame_ms_max over the frames of one move (select, then the
// slide to the target square), frames = frames drawn until the piece came to rest.
// With KL_BENCH_WINDOW=1 and $DISPLAY set, the frames are drawn in a window by the renderer the app
// would use (run under Xvfb for a software GL figure); otherwise offscreen.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "app/screens.h"
#include "platform/sdl/sdl_platform.h"
#include "screens/match/match_controller.h"
#include "session/session_state.h"

using namespace kl;

namespace {

std::unique_ptr<SdlPlatform> makeMatch(int width, int height, MatchController*& game,
                                       std::shared_ptr<void>& keep) {
    SdlOptions options;
    options.templatesDirectory = KL_ASSETS_DIR "/templates";
    options.offscreen =
        std::getenv("KL_BENCH_WINDOW") == nullptr || std::getenv("DISPLAY") == nullptr;
    options.virtualTime = true;
    options.width = width;
    options.height = height;
    auto made = SdlPlatform::create(std::move(options));
    if (!made) {
        return nullptr;
    }
    std::unique_ptr<SdlPlatform> platform = std::move(*made);
    addMainCamera(platform->services());
    game = showMatchPreview(platform->services(), keep);
    platform->advance(0.1);
    platform->render();
    return platform;
}

void BM_MatchFrame(benchmark::State& state) {
    std::shared_ptr<void> keep;
    MatchController* game = nullptr;
    auto platform =
        makeMatch(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), game, keep);
    if (!platform) {
        return state.SkipWithError("no platform");
    }
    state.SetLabel(platform->rendererName());
    for (auto _ : state) {
        platform->scene.markChanged();
        platform->renderIfChanged();
    }
}
BENCHMARK(BM_MatchFrame)
    ->Args({540, 960})
    ->Args({1080, 1920})
    ->Args({1440, 3200})
    ->Unit(benchmark::kMillisecond);

void BM_MoveSlideFrames(benchmark::State& state) {
    double total = 0, worst = 0;
    long frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::shared_ptr<void> keep;
        MatchController* game = nullptr;
        auto platform = makeMatch(static_cast<int>(state.range(0)),
                                  static_cast<int>(state.range(1)), game, keep);
        if (!platform) {
            return state.SkipWithError("no platform");
        }
        state.ResumeTiming();
        // One fixed step and its redraw; false once nothing moves any more.
        auto frame = [&] {
            const auto t0 = std::chrono::steady_clock::now();
            platform->advance(platform->stepper.stepLength());
            const bool drew = platform->renderIfChanged();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count();
            if (!drew) {
                return false;
            }
            total += ms;
            worst = std::max(worst, ms);
            ++frames;
            return true;
        };
        platform->scene.click(*game->view().widgets().side(Side::One).pieces[12]);  // the e-pawn
        frame();
        platform->scene.click(*game->view().widgets().markers[5][5]);
        frame();
        int steps = 0;
        while (steps < 200 && frame()) {
            ++steps;
        }
        if (steps == 200) {
            return state.SkipWithError("the slide did not come to rest");
        }
        state.PauseTiming();
        platform.reset();
        state.ResumeTiming();
    }
    state.counters["frame_ms_mean"] = frames > 0 ? total / static_cast<double>(frames) : 0;
    state.counters["frame_ms_max"] = worst;
    state.counters["frames"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_MoveSlideFrames)
    ->Args({540, 960})
    ->Args({1080, 1920})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
