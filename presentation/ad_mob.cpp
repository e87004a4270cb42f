#include "presentation/ad_mob.h"

#include <utility>

namespace kl {

AdMob::AdMob(Services services, AdService& ads, AdUnitIds ids, AdPacingSettings pacing)
    : Controller(services),
      bannerId(std::move(ids.bannerId)),
      interstitialId(std::move(ids.interstitialId)),
      rewardedId(std::move(ids.rewardedId)),
      ads_(ads),
      pacing_(pacing) {
    requestBanner();
    requestInterstitial();
    requestRewarded();
}

void AdMob::requestBanner() {
    bannerAd = ads_.createBanner(bannerId, AdSize{AdSize::kFullWidth, 50}, AdPosition::Bottom);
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
    ad = (ads_.*create)(unitId);
    request = AdRequest::empty();
    ad->load(request);
}

void AdMob::ShowBannerAd() {
    bannerAd->load(bannerRequest);
    bannerAd->show();
}

void AdMob::HideBanner() {
    bannerAd->hide();
}

void AdMob::ShowInterstitial() {
    if (!pacing_.mayShowFullScreen(services_.clock.now())) {
        return;
    }
    showFullScreen(interstitialAd, &AdMob::requestInterstitial);
}

void AdMob::ShowRewarded() {
    showFullScreen(rewardedAd, &AdMob::requestRewarded);
}

void AdMob::showFullScreen(std::unique_ptr<FullScreenAd>& ad, void (AdMob::*requestNext)()) {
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
