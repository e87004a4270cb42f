// House ads: what a load costs the main thread (the call, then handling its answer) against
// what stays on the loader's thread (finding and decoding the PNG), a frame with the banner
// drawn above the match screen, and the memory the pictures cost.
//   build/bin/kl_app_ads_bench
// BM_BannerLoadOnTheMainThread's time is the main thread's share of one load (the call plus
// the handling of its answer); BM_DecodeOnTheLoaderThread is what stays on the loader's
// thread. Counters: texture_kb = the six house pictures' textures (w x h x 4);
// rss_growth_kb = resident memory gained by 30 more loads and frames once every picture
// has been drawn (0: nothing is decoded or kept again).

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <fstream>
#include <thread>

#include "app/screens.h"
#include "platform/sdl/ad_picture_loader.h"
#include "platform/sdl/sdl_platform.h"
#include "presentation/ad_mob.h"
#include "session/session_state.h"

using namespace kl;

namespace {

std::unique_ptr<SdlPlatform> makePlatform() {
    SdlOptions options;
    options.templatesDirectory = KL_ASSETS_DIR "/templates";
    options.adsDirectory = KL_ASSETS_DIR "/ads";
    options.offscreen = true;
    options.virtualTime = true;
    options.width = 1080;
    options.height = 1920;
    auto made = SdlPlatform::create(std::move(options));
    return made ? std::move(*made) : nullptr;
}

// Waits (without running it) until an answer is on the main queue.
void waitForAnswer(SdlPlatform& platform) {
    while (platform.queue.pending() == 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

double residentKb() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
}

void BM_BannerLoadOnTheMainThread(benchmark::State& state) {
    auto platform = makePlatform();
    auto banner = platform->ads.createBanner("house-banner", AdSize{}, AdPosition::Bottom);
    banner->show();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        banner->load(AdRequest::empty());
        const auto t1 = std::chrono::steady_clock::now();
        waitForAnswer(*platform);
        const auto t2 = std::chrono::steady_clock::now();
        platform->advance(0.0);
        const auto t3 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>((t1 - t0) + (t3 - t2)).count());
    }
}
BENCHMARK(BM_BannerLoadOnTheMainThread)->UseManualTime()->Iterations(60);

void BM_DecodeOnTheLoaderThread(benchmark::State& state) {
    const std::string folder = state.range(0) == 0 ? KL_ASSETS_DIR "/ads/house-banner"
                                                   : KL_ASSETS_DIR "/ads/house-interstitial";
    for (auto _ : state) {
        auto picture = AdPictureLoader::find(folder, 0, {});
        benchmark::DoNotOptimize(picture);
    }
    state.SetLabel(state.range(0) == 0 ? "banner 720x100" : "interstitial 720x1280");
}
BENCHMARK(BM_DecodeOnTheLoaderThread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MatchFrameWithTheBanner(benchmark::State& state) {
    std::shared_ptr<void> keep;
    auto platform = makePlatform();
    ScreenObject& camera = addMainCamera(platform->services(), AdsSetup{&platform->ads, {}, {}});
    AdMob& ads = *camera.getBehaviour<AdMob>();
    showMatchPreview(platform->services(), keep);
    if (state.range(0) == 1) {
        ads.ShowBannerAd();
        while (platform->ads.banners().empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            platform->advance(0.0);
        }
    }
    platform->render();
    for (auto _ : state) {
        platform->render();
    }
    state.SetLabel(state.range(0) == 1 ? "with banner" : "without");
}
BENCHMARK(BM_MatchFrameWithTheBanner)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PictureMemory(benchmark::State& state) {
    auto platform = makePlatform();
    ScreenObject& camera = addMainCamera(
        platform->services(), AdsSetup{&platform->ads, {}, AdPacingSettings{0.0, 0.0, 0.0}});
    AdMob& ads = *camera.getBehaviour<AdMob>();
    auto settle = [&](const std::function<bool()>& done) {
        while (!done()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            platform->advance(0.0);
        }
        platform->render();
    };
    // Every picture once: three banners, three interstitials.
    auto bannerPicture = [&] {
        const auto shown = platform->ads.banners();
        return shown.empty() ? std::string() : shown[0].picture;
    };
    auto round = [&] {
        for (int i = 0; i < 3; ++i) {
            const std::string before = bannerPicture();
            ads.ShowBannerAd();
            settle([&] { return bannerPicture() != before && !bannerPicture().empty(); });
            settle([&] { return ads.interstitialAd->isLoaded(); });
            ads.ShowInterstitial();
            platform->render();
        }
    };
    double growth = 0;
    for (auto _ : state) {
        round();
        const double before = residentKb();
        for (int i = 0; i < 10; ++i) {
            round();
        }
        growth = residentKb() - before;
    }
    state.counters["texture_kb"] = (3 * 720 * 100 + 3 * 720 * 1280) * 4 / 1024.0;
    state.counters["rss_growth_kb"] = growth;
}
BENCHMARK(BM_PictureMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
