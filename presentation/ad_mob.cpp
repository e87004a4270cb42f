/*
 * Loads the three ad formats at creation and decides when a full-screen one may appear. A request
 * is kept in waiting_, and showWhenQuiet() either sets the showWaiting_ timer or shows the ad once
 * the quiet has passed. Presses push that moment back; a match start or quitting clears it.
 * Full-screen ads that are shown are replaced by a newly requested one.
 */
#include "presentation/ad_mob.h"

#include <utility>

namespace kl {

AdMob::AdMob(Services services, AdService& ads, AdUnitIds ids, AdPacingSettings pacing)
    : Controller(services),
      bannerId(std::move(ids.bannerId)),
      interstitialId(std::move(ids.interstitialId)),
      rewardedId(std::move(ids.rewardedId)),
      ads_(ads),
      pacing_(pacing),
      showWaiting_(timers_.define([this] { showWhenQuiet(); })) {
    requestBanner();
    requestInterstitial();
    requestRewarded();
}

void AdMob::requestBanner() {
    bannerAd = ads_.createBanner(bannerId, AdSize{AdSize::kFullWidth, 50}, AdPosition::Bottom);
    // Both handlers are attached before load(), so they are in place for its outcome.
    bannerAd->onAdLoaded(guard([this](BannerView& sender, const AdEventArgs& args) {
        HandleOnBannerLoaded(sender, args);
    }));
    bannerAd->onAdFailedToLoad(guard([this](BannerView& sender, const AdFailedToLoadArgs& args) {
        HandleOnBannerFailed(sender, args);
    }));
    bannerRequest = AdRequest::empty();
    bannerAd->load(bannerRequest);
    bannerAd->hide();
}

void AdMob::requestInterstitial() {
    requestFullScreen(&AdService::createInterstitial, interstitialId, interstitialAd,
                      interstitialRequest);
}

void AdMob::requestRewarded() {
    requestFullScreen(&AdService::createRewarded, rewardedId, rewardedAd, rewardedRequest);
}

void AdMob::requestFullScreen(Create create, const std::string& unitId,
                              std::unique_ptr<FullScreenAd>& ad, AdRequest& request) {
    // The assignment destroys the ad held until now.
    ad = (ads_.*create)(unitId);
    request = AdRequest::empty();
    ad->load(request);
}

void AdMob::ShowBannerAd() {
    dropWaiting();  // a match started: nothing may cover its board now
    bannerAd->load(bannerRequest);
    bannerAd->show();
}

void AdMob::HideBanner() {
    bannerAd->hide();
}

void AdMob::ShowInterstitial() {
    askForFullScreen(Waiting::Interstitial);
}

void AdMob::ShowRewarded() {
    askForFullScreen(Waiting::Rewarded);
}

void AdMob::askForFullScreen(Waiting format) {
    if (quitting_) {
        return;
    }
    // It is asked for when a screen opens or a button was pressed: either starts the quiet.
    pacing_.activity(services_.clock.now());
    // A rewarded ad asked for while an interstitial waits takes its place, not the reverse.
    if (waiting_ != Waiting::Rewarded) {
        waiting_ = format;
    }
    showWhenQuiet();
}

// Reached from a new request, a press and the timer, so it works out the quiet afresh. With the
// default 2 seconds, an ad asked for at 10 is due at 12; a press at 11 moves it to 13.
void AdMob::showWhenQuiet() {
    if (waiting_ == Waiting::None || quitting_) {
        return;
    }
    const double now = services_.clock.now();
    const double quietAt = pacing_.activityQuietUntil(now);
    if (quietAt > now) {
        // Cancelled before it is set again, so only one call is pending and the earlier time no
        // longer counts.
        timers_.cancel(showWaiting_);
        timers_.invoke(showWaiting_, quietAt - now);
        return;
    }
    // Cleared before the checks below, so an ad that has not loaded or is held back by the pacing
    // is dropped, not retried.
    const Waiting format = std::exchange(waiting_, Waiting::None);
    // A rewarded ad skips mayShowFullScreen(), yet showing it starts the interval for the next
    // interstitial.
    if (format == Waiting::Rewarded) {
        showFullScreen(rewardedAd, &AdMob::requestRewarded);
    } else if (pacing_.mayShowFullScreen(now)) {
        showFullScreen(interstitialAd, &AdMob::requestInterstitial);
    }
}

void AdMob::dropWaiting() {
    waiting_ = Waiting::None;
    timers_.cancel(showWaiting_);
}

void AdMob::playerPressed() {
    pacing_.activity(services_.clock.now());
    if (waiting_ != Waiting::None) {
        showWhenQuiet();  // waits again, from this press
    }
}

void AdMob::quitting() {
    // Nothing here resets this flag, so later requests return at once.
    quitting_ = true;
    dropWaiting();
}

void AdMob::watchPresses(PointerTracker& pointer) {
    pointer.onPress = guard([this](const ScreenObject* target) {
        // Comes before the Quit check: a waiting ad is first timed again, then dropped by
        // quitting().
        playerPressed();
        // The menu's Quit: the app shows that it is quitting until it ends.
        if (target != nullptr && target->name() == "QuitButton") {
            quitting();
        }
    });
}

void AdMob::showFullScreen(std::unique_ptr<FullScreenAd>& ad, void (AdMob::*requestNext)()) {
    // Returns before fullScreenShown(), so an ad that did not appear does not use up the interval.
    if (!ad->isLoaded()) {
        return;
    }
    ad->show();
    pacing_.fullScreenShown(services_.clock.now());
    (this->*requestNext)();
}

void AdMob::loggedIn() {
    pacing_.loggedIn(services_.clock.now());
}

void AdMob::HandleOnBannerLoaded(BannerView&, const AdEventArgs&) {
    services_.log.write("Banner Loaded");
}

void AdMob::HandleOnBannerFailed(BannerView&, const AdFailedToLoadArgs&) {
    services_.log.write("Banner Failed");
}

}  // namespace kl
