// The SDL app's house ads: loads answered later on the main thread (failures included),
// pictures taken round their set and decoded once, and what a player sees and can click
// with the banner and a full-screen ad over the match screen.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <SDL_image.h>
#include <unistd.h>

#include "app/screens.h"
#include "platform/sdl/sdl_platform.h"
#include "presentation/ad_mob.h"
#include "session/session_state.h"
#include "tests/app/offscreen_platform.h"

using namespace kl;

namespace {

namespace fs = std::filesystem;

// Gives each test an offscreen platform at half the canvas size, with the real ad pictures, and a
// scratch folder holding an empty set and a broken one. Ad loads are answered through the main
// queue, so a test must call `waitFor` before it looks at their outcome.
class HouseAds : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        platform = makeOffscreenPlatform(540, 960, error);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // `platform` without checking it.
        ASSERT_NE(platform, nullptr) << error;
        platform->ads.setAdsDirectory(KL_ASSETS_DIR "/ads");
        // The process id keeps test processes that run side by side out of each other's folder,
        // which TearDown deletes whole.
        dir = fs::temp_directory_path() / ("kl_house_ads_" + std::to_string(::getpid()));
        fs::create_directories(dir / "empty");
        fs::create_directories(dir / "broken");
        std::ofstream(dir / "broken" / "1.png") << "not a picture";
    }
    void TearDown() override {
        // The platform goes before the folder, because its ads are given paths inside it.
        platform.reset();
        fs::remove_all(dir);
    }
    // Runs the main queue (virtual time stands still) until `done`, five seconds at most.
    bool waitFor(const std::function<bool()>& done) {
        // Measured on the real clock, since the worker loads pictures in real time while the
        // virtual clock stands still.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // A step of zero runs what is queued without using up any of the delays that the tests
            // measure in virtual time.
            platform->advance(0.0);
        }
        return true;
    }
    // Takes canvas units, so tests need not know the window's size. Where there is no pixel to
    // read, the result is a colour with all parts zero.
    SDL_Color at(Vec2 canvasPoint) const {
        const Vec2 px = platform->canvasToPixel(canvasPoint);
        return platform->pixel(static_cast<int>(px.x), static_cast<int>(px.y))
            .value_or(SDL_Color{});
    }
    void clickAt(Vec2 canvasPoint) { pushClick(*platform, canvasPoint); }

    std::unique_ptr<SdlPlatform> platform;
    fs::path dir;
};

// Compares red, green and blue only; alpha is left out.
bool same(SDL_Color a, SDL_Color b) {
    return a.r == b.r && a.g == b.g && a.b == b.b;
}

TEST_F(HouseAds, AnUnknownUnitAnEmptyFolderOrABrokenPictureIsAFailedLoad) {
    // A name that is no set, an empty name, a parent folder, a folder without pictures, one whose
    // picture cannot be decoded, and one that does not exist.
    for (const std::string& unit :
         {std::string("no-such-set"), std::string(""), std::string(".."), (dir / "empty").string(),
          (dir / "broken").string(), (dir / "missing").string()}) {
        // Loaded before the banner on purpose: once the banner has its answer, the interstitial
        // must have had its own, so no separate wait is needed.
        auto interstitial = platform->ads.createInterstitial(unit);
        interstitial->load(AdRequest::empty());
        auto banner = platform->ads.createBanner(unit, AdSize{}, AdPosition::Bottom);
        int loaded = 0, failed = 0;
        // Both handlers are set before `load`, so no answer can be missed. Counting both outcomes
        // lets the wait below end on either one, and a wrong success then fails at once instead of
        // after five seconds.
        banner->onAdLoaded([&](BannerView&, const AdEventArgs&) { ++loaded; });
        banner->onAdFailedToLoad([&](BannerView&, const AdFailedToLoadArgs& args) {
            ++failed;
            EXPECT_FALSE(args.message.empty());
        });
        banner->load(AdRequest::empty());
        banner->show();
        EXPECT_EQ(failed, 0) << "answered later, never from inside load";
        ASSERT_TRUE(waitFor([&] { return failed + loaded > 0; })) << unit;
        EXPECT_EQ(failed, 1) << unit;
        EXPECT_EQ(loaded, 0) << unit;
        // The interstitial was answered first (one worker, in order): it never loaded.
        EXPECT_FALSE(interstitial->isLoaded()) << unit;
        // Showing an ad that never loaded must do nothing: no full-screen ad comes up.
        interstitial->show();
        EXPECT_FALSE(platform->ads.fullScreen().has_value());
        EXPECT_TRUE(platform->ads.banners().empty());
    }
}

TEST_F(HouseAds, EachLoadTakesTheNextPictureOfTheSetAndDecodesItOnce) {
    auto banner = platform->ads.createBanner("house-banner", AdSize{}, AdPosition::Bottom);
    int answers = 0;
    banner->onAdLoaded([&](BannerView&, const AdEventArgs&) { ++answers; });
    banner->show();
    std::vector<std::string> shown;
    // Four loads over a set of three pictures, so the last one wraps round to the first. `answers`
    // equals `i` once the load of this round has been answered.
    for (int i = 1; i <= 4; ++i) {
        banner->load(AdRequest::empty());
        ASSERT_TRUE(waitFor([&] { return answers == i; }));
        ASSERT_EQ(platform->ads.banners().size(), 1u);
        const std::string picture = platform->ads.banners()[0].picture;
        shown.push_back(fs::path(picture).filename().string());
        // Fresh pixels the first time round only; the drawer keeps the texture after that.
        EXPECT_EQ(platform->ads.takePixels(picture) != nullptr, i <= 3) << picture;
        // Pixels are handed over once. A second request gives null even in the round that decoded
        // the picture.
        EXPECT_EQ(platform->ads.takePixels(picture), nullptr);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"1-game.png", "2-friend.png", "3-leaderboard.png",
                                               "1-game.png"}));
}

// The committed pictures are what the drawing assumes: a banner fills the band's 720 x 100,
// a full-screen ad 720 x 1280, and each is drawn (not one flat colour).
TEST(HouseAdPictures, HaveTheSizesTheirFormatIsDrawnAt) {
    struct Set {
        const char* folder;
        int width;
        int height;
    };
    for (const Set& set : {Set{"house-banner", 720, 100}, Set{"house-interstitial", 720, 1280},
                           Set{"test-rewarded", 720, 1280}}) {
        int pictures = 0;
        for (const auto& entry :
             fs::directory_iterator(fs::path(KL_ASSETS_DIR "/ads") / set.folder)) {
            SCOPED_TRACE(entry.path().string());
            SurfacePtr picture(IMG_Load(entry.path().c_str()));
            ASSERT_TRUE(picture);
            EXPECT_EQ(picture->w, set.width);
            EXPECT_EQ(picture->h, set.height);
            // Converted to four bytes per pixel, whatever the file's own format, so that each
            // pixel can be read as one Uint32.
            SurfacePtr rgba(SDL_ConvertSurfaceFormat(picture.get(), SDL_PIXELFORMAT_RGBA32, 0));
            ASSERT_TRUE(rgba);
            const auto* pixels = static_cast<const Uint32*>(rgba->pixels);
            std::set<Uint32> colours;
            // Every fifth pixel each way is enough to tell a drawn picture from a flat one: for a
            // banner that is 144 x 20 = 2880 samples.
            for (int y = 0; y < rgba->h; y += 5) {
                for (int x = 0; x < rgba->w; x += 5) {
                    // `pitch` is the length of a row in bytes and may include padding, so the row
                    // step is `pitch / 4` pixels and not the width.
                    colours.insert(pixels[y * (rgba->pitch / 4) + x]);
                }
            }
            EXPECT_GT(colours.size(), 20u) << "text and a piece drawn on it";
            ++pictures;
        }
        EXPECT_GE(pictures, 1) << set.folder;
    }
}

TEST_F(HouseAds, TheBannerTakesItsBandAndAFullScreenAdClosesOnlyAfterTwoSeconds) {
    ScreenObject& camera = addMainCamera(platform->services(), AdsSetup{&platform->ads, {}, {}});
    AdMob& ads = *camera.getBehaviour<AdMob>();
    // Lives as long as the test, so that whatever the preview stores in it is not released while
    // the screen is still in use.
    std::shared_ptr<void> keep;
    ASSERT_NE(showMatchPreview(platform->services(), keep), nullptr);
    // A button behind the band, to see whose clicks reach the screens.
    ASSERT_TRUE(platform->templates.add(
        "Probe", R"({"name": "Probe", "pos": [540, 1845], "size": [1080, 150], "button": {},
                     "image": {"color": "#FF00FF"}})"));
    // The probe is centred at y 1845 and is 150 high, so it covers 1770 to 1920 and holds the
    // `band` point at 1880. Its magenta shows whether the band is free, and its click count shows
    // who received a click.
    ScreenObject* probe = platform->scene.instantiate("Probe");
    int probeClicks = 0;
    probe->button->onClick([&] { ++probeClicks; });
    // The test asks for no load itself; the one begun by the camera's setup has to finish before
    // the ad can be shown.
    ASSERT_TRUE(waitFor([&] { return ads.interstitialAd->isLoaded(); }));
    platform->render();
    const Vec2 band{300, 1880}, board{540, 900};
    const SDL_Color boardBefore = at(board);
    EXPECT_TRUE(same(at(band), {255, 0, 255, 255})) << "banner hidden after start";
    clickAt(band);
    EXPECT_EQ(probeClicks, 1);

    ads.ShowBannerAd();
    ASSERT_TRUE(waitFor([&] { return !platform->ads.banners().empty(); }));
    platform->render();
    EXPECT_TRUE(same(at(band), {0x1C, 0x24, 0x31, 255})) << "the banner's card colour";
    EXPECT_TRUE(same(at(board), boardBefore));
    clickAt(band);
    EXPECT_EQ(probeClicks, 1) << "the banner takes clicks in its band";

    ads.ShowInterstitial();
    // The clicks above count as activity, so the ad appears only after this quiet span has passed.
    platform->advance(AdPacingSettings{}.quietAfterActivity);  // not at once: see AdMob
    platform->render();
    EXPECT_FALSE(same(at(board), boardBefore));
    const CanvasBox close = HouseAdService::closeButtonBox();
    clickAt(close.centre);
    platform->advance(1.9);
    // Tried at 0 and at 1.9 seconds, and both clicks must be ignored. The click on the band checks
    // that the ad also covers the banner and the probe.
    clickAt(close.centre);
    clickAt(band);
    EXPECT_TRUE(platform->ads.fullScreen().has_value()) << "the close button waits 2 s";
    EXPECT_EQ(probeClicks, 1);
    // Brings the total to exactly 2 seconds, the first moment at which the close button must
    // answer.
    platform->advance(0.1);
    clickAt(close.centre);
    EXPECT_FALSE(platform->ads.fullScreen().has_value());
    platform->render();
    EXPECT_TRUE(same(at(board), boardBefore));

    ads.HideBanner();
    platform->render();
    EXPECT_TRUE(same(at(band), {255, 0, 255, 255}));
    clickAt(band);
    EXPECT_EQ(probeClicks, 2);
}

// A press that began before a full-screen ad came up, or in its first half second, was
// meant for the screen: it reaches neither the screen under the ad nor the ad.
TEST_F(HouseAds, APressMeantForTheScreenReachesNeitherTheScreenNorTheAd) {
    ScreenObject& camera = addMainCamera(platform->services(), AdsSetup{&platform->ads, {}, {}});
    AdMob& ads = *camera.getBehaviour<AdMob>();
    // This probe fills the whole canvas, so a click that gets past the ad is counted wherever it
    // lands, the close button's place included.
    ASSERT_TRUE(platform->templates.add(
        "Probe", R"({"name": "Probe", "pos": [540, 960], "size": [1080, 1920], "button": {},
                     "image": {"color": "#FF00FF"}})"));
    int probeClicks = 0;
    platform->scene.instantiate("Probe")->button->onClick([&] { ++probeClicks; });
    ASSERT_TRUE(waitFor([&] { return ads.interstitialAd->isLoaded(); }));
    const CanvasBox close = HouseAdService::closeButtonBox();
    // Sends press and release separately, so that virtual time can pass between them, which
    // `clickAt` does not allow.
    auto push = [&](Uint32 type, Vec2 point) {
        SDL_Event e = mouseEvent(*platform, type, point);
        SDL_PushEvent(&e);
        platform->pumpEvents();
    };

    ads.ShowInterstitial();
    // The press goes in at 1.99 seconds and the ad must be up by 2.01, so the button is held down
    // while the ad appears.
    platform->advance(1.99);
    push(SDL_MOUSEBUTTONDOWN, close.centre);  // meant for the screen
    platform->advance(0.02);
    ASSERT_TRUE(platform->ads.fullScreen().has_value());
    // Well past the 2 seconds that the close button waits, so if the release is ignored, it is
    // because of when its press began.
    platform->advance(3.0);
    push(SDL_MOUSEBUTTONUP, close.centre);
    EXPECT_EQ(probeClicks, 0);
    EXPECT_TRUE(platform->ads.fullScreen().has_value()) << "nor a click on the ad";

    // A press well after the ad came up closes it; the screen hears nothing of it.
    clickAt(close.centre);
    EXPECT_FALSE(platform->ads.fullScreen().has_value());
    EXPECT_EQ(probeClicks, 0);
    // The same point as before: with the ad gone, the click reaches the probe.
    clickAt(close.centre);
    EXPECT_EQ(probeClicks, 1);
}

// Runs the service alone on its own queue and clock, without a window, so that a press and a click
// can be given at exact times.
TEST(HouseAdPresses, APressInTheFirstHalfSecondOfAFullScreenAdDoesNothingOnIt) {
    MainQueue queue;
    VirtualClock clock;
    HouseAdService service(queue, clock);
    service.setAdsDirectory(KL_ASSETS_DIR "/ads");
    auto ad = service.createInterstitial("house-interstitial");
    ad->load(AdRequest::empty());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ad->isLoaded() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // Answers run only when the queue is drained on this thread; without this `isLoaded` would
        // stay false until the time limit.
        queue.drain(clock.now());
    }
    ASSERT_TRUE(ad->isLoaded());
    ad->show();
    const CanvasBox close = HouseAdService::closeButtonBox();
    clock.set(0.4);
    // True means that the ad takes the press and the screen under it must not have it. The press
    // is still remembered as too early, so the click that follows does nothing.
    EXPECT_TRUE(service.press(close.centre));
    clock.set(2.5);  // the close button answers now, but the press came too early
    service.click(close.centre);
    EXPECT_TRUE(service.fullScreen().has_value());
    // The same place and the same time as the ignored click; only the new press differs, and now
    // the ad closes.
    EXPECT_TRUE(service.press(close.centre));
    service.click(close.centre);
    EXPECT_FALSE(service.fullScreen().has_value());
}

}  // namespace
