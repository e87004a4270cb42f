// A frame of the open leaderboard with 10,000 rows while it scrolls: one wheel-sized step
// of the list and the drawing of the frame, offscreen with SDL's software renderer.

#include <benchmark/benchmark.h>

#include "platform/scroll_view.h"
#include "platform/sdl/sdl_platform.h"
#include "records/in_process_record_store.h"
#include "records/record_json.h"
#include "screens/menu/main_menu.h"
#include "session/login_screen_link.h"
#include "session/session_state.h"
#include "tests/screens/real_match_screens.h"

using namespace kl;

namespace {

struct NoLogin final : LoginScreenLink {
    std::expected<void, std::string> openLoginScreen() override { return {}; }
};

// Times one scroll step plus one drawn frame. Platform, store, rows and menu are built before the
// loop, so none of that is measured. The platform is created first and therefore destroyed last,
// after the store, context and menu screens that use it.
void LeaderboardScrollFrame(benchmark::State& state) {
    SdlOptions options;
    options.templatesDirectory = KL_ASSETS_DIR "/templates";
    options.offscreen = true;
    options.virtualTime = true;
    options.width = 540;
    options.height = 960;
    auto made = SdlPlatform::create(std::move(options));
    if (!made) {
        // A platform that can't be created marks the benchmark as failed with its message, and the
        // loop never runs.
        state.SkipWithError(made.error().c_str());
        return;
    }
    std::unique_ptr<SdlPlatform> platform = std::move(*made);
    InProcessRecordStore store(platform->queue, platform->clock());
    ScreenSettings settings = [] {
        ScreenSettings s;
        return s;
    }();
    settings.mainLink = "http://store.test/users/";
    for (int i = 0; i < state.range(0); ++i) {
        User u{};
        u.Username = "user" + std::to_string(100000 + i);
        // 7919 shares no factor with 5000, so coins come out shuffled and evenly spread: 0, 2919,
        // 838 and so on. With 10,000 rows each value occurs exactly twice, so the sort also meets
        // ties.
        u.Coins = (i * 7919) % 5000;
        store.setRaw(settings.mainLink, u.Username, toJson(u));
    }
    NoAds ads;
    NoLogin login;
    SessionState session;
    ControllerContext context{platform->services(), store, settings, ads, session};
    RealMatchScreens matches(context);
    MainMenu* menu = openMainMenu(context, login, matches).value_or(nullptr);
    menu->reset();
    menu->onShowLeaderboardPanel();
    platform->advance(0.0);
    // One frame is drawn before timing starts, which keeps first-draw work out of the figures.
    platform->render();
    ScrollView& view =
        *menu->canvas().findDescendant("LeaderboardScroll")->getBehaviour<ScrollView>();
    float step = 3 * view.pitch();
    for (auto _ : state) {
        // The step turns round before it would pass either end, so each iteration really moves the
        // list. With a maximum of 100 and a step of 30, the offsets run 0, 30, 60, 90, then 60,
        // 30, 0, and up again.
        if (view.offset() + step > view.maxOffset() || view.offset() + step < 0) {
            step = -step;
        }
        view.scrollBy(step);
        platform->render();
    }
}
BENCHMARK(LeaderboardScrollFrame)->Arg(10000)->ArgName("rows")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
