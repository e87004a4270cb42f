// The ad controller on the headless platform: the fake ad service answers loads only when
// the test says so, and time runs on the virtual clock.

#include <gtest/gtest.h>

#include "tests/support/named_case.h"

#include <memory>

#include "platform/headless/fake_ads.h"
#include "platform/headless/headless_platform.h"
#include "platform/headless/headless_pointer.h"
#include "presentation/ad_mob.h"

using namespace kl;

namespace {

using Ad = FakeAdService::Ad;

// The members are built in this order and each needs those above it: the camera lives in the
// platform's scene, and the controller is a behaviour on the camera that talks to the service. The
// three zeros switch off the gap between full-screen ads, the quiet after a login and the quiet
// after a press.
struct AdMobTest : ::testing::Test {
    HeadlessPlatform platform{KL_ASSETS_DIR "/templates"};
    FakeAdService service;
    ScreenObject& camera = platform.scene.addRoot(std::make_unique<ScreenObject>("MainCamera"));
    // Loading and showing, without the pacing (tested on its own below).
    AdMob& ads = camera.addBehaviour<AdMob>(platform.services(), service,
                                            AdUnitIds{"banner-unit", "inter-unit", "reward-unit"},
                                            AdPacingSettings{0.0, 0.0, 0.0});

    // May be dereferenced without a check because the controller creates its banner when it is
    // constructed.
    const Ad& banner() const { return *service.latest(AdFormat::Banner); }
};

TEST_F(AdMobTest, CreationLoadsOneOfEachFormatInOrderAndHidesTheBanner) {
    // The whole list is compared, so any extra request at start fails the test too. The banner is
    // hidden directly after its load is asked for, before an answer can arrive.
    EXPECT_EQ(service.calls, (std::vector<std::string>{
                                 "banner create banner-unit",
                                 "banner load banner-unit",
                                 "banner hide banner-unit",
                                 "interstitial create inter-unit",
                                 "interstitial load inter-unit",
                                 "rewarded create reward-unit",
                                 "rewarded load reward-unit",
                             }));
    EXPECT_EQ(banner().size.width, AdSize::kFullWidth);
    EXPECT_EQ(banner().size.height, 50);
    EXPECT_EQ(banner().position, AdPosition::Bottom);
    EXPECT_TRUE(platform.log.lines.empty());
}

// Right after start the banner stays hidden, whatever its load answered.
class BannerAfterStart : public AdMobTest, public ::testing::WithParamInterface<int> {};

TEST_P(BannerAfterStart, StaysHiddenUntilAMatchStarts) {
    const int answer = GetParam();  // 0: still loading, 1: loaded, 2: failed
    if (answer != 0) {
        service.answer(AdFormat::Banner, answer == 1);
    }
    platform.advance(30.0);
    EXPECT_FALSE(banner().visible);
    EXPECT_EQ(banner().loads, 1);
    // Indexed by the answer: nothing is logged while the load is still open.
    const std::vector<std::string> log[] = {{}, {"Banner Loaded"}, {"Banner Failed"}};
    EXPECT_EQ(platform.log.lines, log[answer]);

    ads.ShowBannerAd();
    EXPECT_TRUE(banner().visible);
    // One load from the creation and one from the match start, whatever the first one answered.
    EXPECT_EQ(banner().loads, 2);
    EXPECT_EQ(service.ads(AdFormat::Banner).size(), 1u);  // the same banner, reloaded
}

INSTANTIATE_TEST_SUITE_P(Answers, BannerAfterStart, ::testing::Values(0, 1, 2));

TEST_F(AdMobTest, MatchStartReloadsAndShowsTheBannerAndTheResetHidesIt) {
    service.answer(AdFormat::Banner, true);
    ads.ShowBannerAd();
    // Creation makes seven calls, so entries 7 and 8 belong to ShowBannerAd. The check is fatal
    // because those entries are read next.
    ASSERT_EQ(service.calls.size(), 9u);
    EXPECT_EQ(service.calls[7], "banner load banner-unit");  // reload first, then show
    EXPECT_EQ(service.calls[8], "banner show banner-unit");
    service.answer(AdFormat::Banner, true);
    EXPECT_EQ(platform.log.lines, (std::vector<std::string>{"Banner Loaded", "Banner Loaded"}));

    ads.HideBanner();
    EXPECT_FALSE(banner().visible);
    ads.ShowBannerAd();
    EXPECT_TRUE(banner().visible);
    // The creation and two match starts make three loads; hiding the banner adds none.
    EXPECT_EQ(banner().loads, 3);
}

TEST_F(AdMobTest, AFailedBannerIsNotRequestedAgainUntilTheNextMatchStart) {
    ads.ShowBannerAd();
    service.answer(AdFormat::Banner, false);
    EXPECT_EQ(platform.log.lines, std::vector<std::string>{"Banner Failed"});
    const std::size_t callsAfterFailure = service.calls.size();

    platform.advance(120.0);
    ads.HideBanner();
    ads.ShowInterstitial();
    // Still the creation's load and the one that failed: neither two minutes, nor hiding, nor
    // asking for an interstitial starts another.
    EXPECT_EQ(banner().loads, 2);
    EXPECT_FALSE(banner().pending);

    ads.ShowBannerAd();
    EXPECT_EQ(banner().loads, 3);
    EXPECT_GT(service.calls.size(), callsAfterFailure);
    service.answer(AdFormat::Banner, true);
    EXPECT_EQ(platform.log.lines.back(), "Banner Loaded");
}

TEST_F(AdMobTest, ABannerAnswerAfterTheCameraClosedIsDropped) {
    platform.scene.destroy(camera);
    // The load asked for at creation is still open, so the service has an answer to give. The
    // camera counts as closed right after destroy, without a settle, and the answer must not reach
    // the log.
    EXPECT_EQ(service.answer(AdFormat::Banner, true), 1);
    EXPECT_TRUE(platform.log.lines.empty());
}

// The interstitial and the rewarded ad follow the same rule.
using test_support::PrintTo;
struct FullScreenCase {
    const char* name;
    AdFormat format;
    // A pointer to the member function lets the same tests run for both formats.
    void (AdMob::*show)();
};

class FullScreenShowing : public AdMobTest, public ::testing::WithParamInterface<FullScreenCase> {
  protected:
    void show() { (ads.*GetParam().show)(); }
    // Oldest first: entry 0 is the ad made at creation, and each showing adds one at the end.
    std::vector<const Ad*> made() const { return service.ads(GetParam().format); }
};

TEST_P(FullScreenShowing, TwoShowingsWithOneLoadedShowItOnceAndTheNextOnlyWhenLoaded) {
    service.answer(GetParam().format, true);
    show();
    // The showing used up the first ad and made a second one, which starts loading at once. Fatal,
    // since entry 1 is read below.
    ASSERT_EQ(made().size(), 2u);
    EXPECT_EQ(made()[0]->shows, 1);
    EXPECT_FALSE(made()[0]->alive);  // replaced after its showing
    EXPECT_TRUE(made()[1]->pending);

    // The next one is still loading: nothing shown, nothing new asked for.
    show();
    EXPECT_EQ(made().size(), 2u);
    EXPECT_EQ(made()[0]->shows, 1);
    EXPECT_EQ(made()[1]->shows, 0);
    EXPECT_EQ(made()[1]->loads, 1);

    service.answer(GetParam().format, true);
    show();
    // The second ad has loaded by now, so this showing uses it and makes a third.
    ASSERT_EQ(made().size(), 3u);
    EXPECT_EQ(made()[1]->shows, 1);
}

TEST_P(FullScreenShowing, NoneLoadedShowsNothingAndMakesNoRequest) {
    show();
    // The one ad is the one made at creation; asking while it loads must not create another.
    EXPECT_EQ(made().size(), 1u);
    EXPECT_EQ(made()[0]->shows, 0);

    // A failed load is never shown and never replaced.
    service.answer(GetParam().format, false);
    platform.advance(60.0);
    show();
    EXPECT_EQ(made().size(), 1u);
    // A minute after the failure there is still just the first load, so no retry runs on a timer.
    EXPECT_EQ(made()[0]->loads, 1);
    EXPECT_EQ(made()[0]->shows, 0);
    EXPECT_TRUE(platform.log.lines.empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, FullScreenShowing,
                         ::testing::Values(FullScreenCase{"interstitial", AdFormat::Interstitial,
                                                          &AdMob::ShowInterstitial},
                                           FullScreenCase{"rewarded", AdFormat::Rewarded,
                                                          &AdMob::ShowRewarded}),
                         [](const ::testing::TestParamInfo<FullScreenCase>& info) {
                             // Names each test after its format, so a failure says which ad it
                             // concerns.
                             return std::string(info.param.name);
                         });

// The pacing with its default settings, on the virtual clock: every moment a screen asks for
// an interstitial, with the answer the ad service has ready each time.
TEST(AdPacingTest, AtMostOneFullScreenAdPerThreeMinutesAndNoneRightAfterALogin) {
    struct Step {
        double at;         // seconds since the start
        const char* what;  // "login", "interstitial", "rewarded"
        bool shown;
    };
    struct Case {
        const char* name;
        // The times must not decrease within a case, because the clock is moved forward by the
        // difference to the next one.
        std::vector<Step> steps;
    };
    // An interstitial needs both 180 seconds since the last full-screen ad and 60 since the last
    // login, and both limits are inclusive. After an ad at 0 and a login at 170 the later limit is
    // 170 + 60 = 230, so the ask at 200 is refused. A rewarded ad at 10 is shown in spite of the
    // login at 0, and moves the next interstitial to 10 + 180 = 190. A refused ask at 120 changes
    // nothing: 180 still counts from the ad at 0.
    const std::vector<Case> cases = {
        {"first ask, no login", {{5, "interstitial", true}}},
        {"two asks a minute apart", {{5, "interstitial", true}, {65, "interstitial", false}}},
        {"the second just before three minutes",
         {{0, "interstitial", true}, {179.9, "interstitial", false}}},
        {"the second at three minutes", {{0, "interstitial", true}, {180, "interstitial", true}}},
        {"the reset at login", {{10, "login", false}, {10, "interstitial", false}}},
        {"leaderboard and leave after a login",
         {{0, "login", false},
          {30, "interstitial", false},
          {59.9, "interstitial", false},
          {60, "interstitial", true},
          {100, "interstitial", false},
          {240, "interstitial", true}}},
        {"a login after an ad",
         {{0, "interstitial", true},
          {170, "login", false},
          {200, "interstitial", false},
          {230, "interstitial", true}}},
        {"refused asks do not move the window",
         {{0, "interstitial", true}, {120, "interstitial", false}, {180, "interstitial", true}}},
        {"a rewarded ad is never held back but counts",
         {{0, "login", false},
          {10, "rewarded", true},
          {70, "interstitial", false},
          {190, "interstitial", true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own platform, so its clock starts at zero and no earlier ad or login
        // counts.
        HeadlessPlatform platform{KL_ASSETS_DIR "/templates"};
        FakeAdService service;
        ScreenObject& camera = platform.scene.addRoot(std::make_unique<ScreenObject>("MainCamera"));
        // The default intervals; the quiet after a press is tested on its own below.
        AdMob& ads = camera.addBehaviour<AdMob>(platform.services(), service, AdUnitIds{},
                                                AdPacingSettings{180.0, 60.0, 0.0});
        for (const Step& step : c.steps) {
            SCOPED_TRACE(std::string(step.what) + " at " + std::to_string(step.at));
            platform.advance(step.at - platform.clock.now());
            const std::string what = step.what;
            if (what == "login") {
                ads.loggedIn();
                // A login shows nothing, so the step's shown value is not looked at.
                continue;
            }
            const AdFormat format =
                what == "rewarded" ? AdFormat::Rewarded : AdFormat::Interstitial;
            // Makes sure the newest ad has loaded, so that a refusal below can come from the
            // pacing alone.
            service.answer(format, true);
            // Taken before the ask, so that before - 1 is the ad that would be shown. After a
            // showing the newest entry is already its replacement.
            const std::size_t before = service.ads(format).size();
            if (format == AdFormat::Rewarded) {
                ads.ShowRewarded();
            } else {
                ads.ShowInterstitial();
            }
            const auto made = service.ads(format);
            EXPECT_EQ(made[before - 1]->shows, step.shown ? 1 : 0);
            EXPECT_EQ(made.size(), before + (step.shown ? 1 : 0))
                << "the next one is asked for after a showing";
        }
    }
}

// A full-screen ad never comes within two seconds of a screen opening (the moment it is
// asked for) or of a press, so it never takes a click meant for the screen.
struct QuietAfterActivity : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(platform.templates.add("Menu", R"({"name": "Menu", "pos": [540, 960],
            "size": [1080, 1920], "children": [
              {"name": "PlayButton", "pos": [0, 0], "size": [400, 200], "button": {}},
              {"name": "QuitButton", "pos": [0, 400], "size": [400, 200], "button": {}}]})"));
        platform.scene.instantiate("Menu");
        // Connects the pointer's presses to the controller; the quiet time after a press depends
        // on it.
        ads.watchPresses(pointer.tracker);
        service.answer(AdFormat::Interstitial, true);
    }
    // Looks at the first interstitial only, the one loaded in SetUp; later ones have to be read
    // from the service.
    int shows() const { return service.ads(AdFormat::Interstitial)[0]->shows; }
    void pressAt(Vec2 point) {
        pointer.press(point);
        pointer.release(point);
    }

    // The menu's centre is (540, 960), so Play lies there and Quit 400 lower, at y 1360. (100,
    // 100) is outside both buttons, as Play reaches from x 340 to 740.
    static constexpr Vec2 kPlay{540, 960}, kQuit{540, 1360}, kNothing{100, 100};
    HeadlessPlatform platform{KL_ASSETS_DIR "/templates"};
    // Must come after the platform, which it is built on.
    HeadlessPointer pointer{platform};
    FakeAdService service;
    ScreenObject& camera = platform.scene.addRoot(std::make_unique<ScreenObject>("MainCamera"));
    // The first two pacing values are off, so the two seconds of quiet are the one thing that can
    // delay an ad.
    AdMob& ads = camera.addBehaviour<AdMob>(platform.services(), service, AdUnitIds{},
                                            AdPacingSettings{0.0, 0.0, 2.0});
};

TEST_F(QuietAfterActivity, AnAdAskedForWaitsTwoSecondsAfterTheAskAndAfterEveryPress) {
    struct Case {
        const char* name;
        std::vector<double> pressesAt;  // seconds after the ask
        double shownAt;
    };
    // The ad is due two seconds after the ask or the last press, whichever is later. Presses at 1,
    // 2.5 and 4 each come before the ad is due and push it back, to 3, then 4.5, then 6.
    for (const Case& c : {Case{"no press", {}, 2.0}, Case{"a press at once", {0.0}, 2.0},
                          Case{"a press after one second", {1.0}, 3.0},
                          Case{"presses one after another", {1.0, 2.5, 4.0}, 6.0}}) {
        SCOPED_TRACE(c.name);
        // Loads the replacement made by the previous round's showing. In the first round SetUp has
        // already done this.
        service.answer(AdFormat::Interstitial, true);
        const auto before = service.ads(AdFormat::Interstitial);
        const Ad* ad = before.back();
        const double asked = platform.clock.now();
        ads.ShowInterstitial();
        for (double at : c.pressesAt) {
            // Moves to a moment counted from the ask, so the advances do not add up rounding from
            // press to press.
            platform.advance(asked + at - platform.clock.now());
            if (at < c.shownAt) {
                EXPECT_EQ(ad->shows, 0) << "before the press at " << at;
            }
            pressAt(at == 1.0 ? kNothing : kPlay);  // a press on nothing counts too
        }
        // Looking 0.01 seconds before and after the due time pins the moment without depending on
        // exact equality of the sums.
        platform.advance(asked + c.shownAt - 0.01 - platform.clock.now());
        EXPECT_EQ(ad->shows, 0);
        platform.advance(asked + c.shownAt + 0.01 - platform.clock.now());
        EXPECT_EQ(ad->shows, 1);
        EXPECT_FALSE(ads.fullScreenWaiting());
        // Leaves the presses of this round well behind the two seconds of quiet before the next
        // ask.
        platform.advance(10.0);
    }
}

TEST_F(QuietAfterActivity, AWaitingAdIsDroppedByAMatchStartAndByQuitting) {
    ads.ShowInterstitial();
    platform.advance(1.0);
    ads.ShowBannerAd();  // a match started
    // Well past the two seconds after which the ad would have appeared, so zero showings means it
    // was dropped and not merely delayed.
    platform.advance(5.0);
    EXPECT_EQ(shows(), 0);
    EXPECT_FALSE(ads.fullScreenWaiting());

    // The menu's Quit: the app ends two seconds later, with no ad over it, however asked.
    ads.ShowInterstitial();
    platform.advance(1.0);
    pressAt(kQuit);
    // Asking again after the Quit press must not bring the ad back. The five seconds that follow
    // would be enough for a new wait to run out.
    ads.ShowInterstitial();
    ads.ShowRewarded();
    platform.advance(5.0);
    EXPECT_EQ(shows(), 0);
    EXPECT_TRUE(service.ads(AdFormat::Rewarded).size() == 1 &&
                service.ads(AdFormat::Rewarded)[0]->shows == 0);
}

TEST_F(QuietAfterActivity, WhetherTheAdHasLoadedIsAskedWhenItWouldShow) {
    // The first interstitial was loaded in SetUp and shows; the next loads while the second
    // ask waits.
    ads.ShowInterstitial();
    // The first ad shows at 2 seconds, and its replacement starts loading then.
    platform.advance(2.5);
    ASSERT_EQ(shows(), 1);
    ads.ShowInterstitial();
    platform.advance(1.0);
    // The second ask was made at 2.5 with nothing loaded, and the load is answered at 3.5. The ad
    // is due at 4.5 and the clock stops at 5, so it shows. Checking for a loaded ad at the time of
    // the ask would have lost it.
    service.answer(AdFormat::Interstitial, true);
    platform.advance(1.5);
    EXPECT_EQ(service.ads(AdFormat::Interstitial)[1]->shows, 1);
}

}  // namespace
