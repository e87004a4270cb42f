// A frame of the open leaderboard with 10,000 rows while it scrolls: one wheel-sized step
// of the list and the drawing of the frame, offscreen with SDL's software renderer.

#include <benchmark/benchmark.h>

#include "lobby/connecting.h"
#include "lobby/login_screen_link.h"
#include "lobby/shared_state.h"
#include "match/in_process_record_store.h"
#include "match/record_json.h"
#include "platform/scroll_view.h"
#include "platform/sdl/sdl_platform.h"

using namespace kl;

namespace {

struct NoLogin final : LoginScreenLink {
    void openLoginScreen() override {}
};

void LeaderboardScrollFrame(benchmark::State& state) {
    SdlOptions options;
    options.templatesDirectory = KL_ASSETS_DIR "/templates";
    options.offscreen = true;
    options.virtualTime = true;
    options.width = 540;
    options.height = 960;
    auto made = SdlPlatform::create(std::move(options));
    if (!made) {
        state.SkipWithError(made.error().c_str());
        return;
    }
    std::unique_ptr<SdlPlatform> platform = std::move(*made);
    InProcessRecordStore store(platform->queue, platform->clock());
    ScreenSettings settings;
    settings.MainLink = "http://store.test/users/";
    for (int i = 0; i < state.range(0); ++i) {
        User u{User::Blank{}};
        // Counting from 100000 keeps every number at six digits for the 10,000 rows, so the names
        // are equally long.
        u.Username = "user" + std::to_string(100000 + i);
        // 7919 shares no factor with 5000, so coins take all 5000 values before one repeats: rows
        // 0, 1 and 2 get 0, 2919 and 838.
        u.Coins = (i * 7919) % 5000;
        store.setRaw(settings.MainLink, u.Username, toJson(u));
    }
    NoAds ads;
    NoLogin login;
    ControllerContext context{platform->services(), store, settings, ads};
    resetSharedState();
    Connecting* menu = openMainMenu(context, login);
    menu->Reset();
    menu->OnShowLeaderboardPanel();
    platform->advance(0.0);
    // The setup and this first drawing come before the timed loop, so their cost is not counted in
    // the frames.
    platform->render();
    ScrollView& view = *menu->LeaderboardScroll;
    float step = 3 * view.pitch();
    for (auto _ : state) {
        // Turns round before a step would pass either end, so the list keeps moving. With a step
        // of 300 and a maximum of 1000, the offset goes 300, 600, 900, then back to 600.
        if (view.offset() + step > view.maxOffset() || view.offset() + step < 0) {
            step = -step;
        }
        view.scrollBy(step);
        platform->render();
    }
    resetSharedState();
}
BENCHMARK(LeaderboardScrollFrame)->Arg(10000)->ArgName("rows")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
