#pragma once

namespace kl {
// What screens ask of the ad controller on the main camera. The match screen shows the
// banner when a match starts; the main menu hides it and shows an interstitial.

class AdController {
  public:
    virtual ~AdController() = default;
    virtual void ShowBannerAd() = 0;
    virtual void HideBanner() = 0;
    virtual void ShowInterstitial() = 0;
    virtual void ShowRewarded() = 0;
    // A login or registration just succeeded: the player is not interrupted right away.
    virtual void loggedIn() {}
};

// For a device that shows no advertisements (headless bots, tests that do not look).
class NoAds final : public AdController {
  public:
    void ShowBannerAd() override {}
    void HideBanner() override {}
    void ShowInterstitial() override {}
    void ShowRewarded() override {}
};

}  // namespace kl
