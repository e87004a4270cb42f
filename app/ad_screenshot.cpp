/*
 * Shows a banner first and then waits for it, but waits for an interstitial or rewarded ad to load
 * before showing it, turning a wait that runs out into an error with the unit's id.
 */
#include "app/ad_screenshot.h"

#include <chrono>
#include <functional>
#include <thread>

namespace kl {

namespace {
// Runs the platform's queue (virtual time stands still) until `done` or five seconds pass.
bool waitFor(SdlPlatform& platform, const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is tested before the clock, so one already met returns true without sleeping.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        platform.advance(0.0);
    }
    return true;
}
}  // namespace

std::expected<void, std::string> showAdForScreenshot(SdlPlatform& platform, AdMob& ads,
                                                     const std::string& format) {
    if (format == "banner") {
        ads.ShowBannerAd();
        if (!waitFor(platform, [&] { return !platform.ads.banners().empty(); })) {
            return std::unexpected("the banner " + ads.bannerId + " did not load");
        }
        return {};
    }
    const bool interstitial = format == "interstitial";
    // A reference to the owning pointer, not to the ad, so each test sees the ad held at that
    // moment. Formats other than banner and interstitial count as rewarded.
    std::unique_ptr<FullScreenAd>& ad = interstitial ? ads.interstitialAd : ads.rewardedAd;
    if (!waitFor(platform, [&] { return ad->isLoaded(); })) {
        return std::unexpected("the " + format + " ad " +
                               (interstitial ? ads.interstitialId : ads.rewardedId) +
                               " did not load");
    }
    if (interstitial) {
        ads.ShowInterstitial();
    } else {
        ads.ShowRewarded();
    }
    return {};
}

}  // namespace kl
