#pragma once
// The ad controller on the main camera, alive as long as the app. At creation it loads one
// advertisement of each format (banner, interstitial, rewarded) and keeps the banner hidden;
// the screens then show and hide them at their own moments through `AdController`.

#include <memory>
#include <string>

#include "platform/ads.h"
#include "platform/controller.h"
#include "platform/pointer_input.h"
#include "presentation/ad_pacing.h"
#include "presentation/ad_unit_ids.h"
#include "session/ad_controller.h"

namespace kl {

class AdMob final : public Controller, public AdController {
  public:
    // Runs requestBanner, requestInterstitial and requestRewarded, in that order. `ads`
    // must outlive the controller.
    AdMob(Services services, AdService& ads, AdUnitIds ids, AdPacingSettings pacing = {});

    // Creates, loads and hides the banner: it stays hidden until a match starts.
    void requestBanner();
    // Creates and loads a new interstitial (rewarded ad), replacing the current one.
    void requestInterstitial();
    void requestRewarded();

    // Reloads the banner with the kept request, then shows it: every match start fetches
    // a fresh banner.
    void ShowBannerAd() override;
    void HideBanner() override;
    // Shows a loaded interstitial (rewarded ad) and loads the next. Nothing when it has
    // not loaded: no new request, the pending one goes on loading. An interstitial is also
    // held back while the pacing says the player was interrupted (or logged in) too
    // recently; a rewarded ad, which the player asks for, only counts as an interruption.
    //
    // Neither comes within `quietAfterActivity` (2 s) of a screen opening (the moment it is
    // asked for) or of a press: it waits until that long after the last of them, and is
    // dropped if a match starts (ShowBannerAd) or the app quits meanwhile. Whether it has
    // loaded and the pacing are asked when it would show.
    void ShowInterstitial() override;
    void ShowRewarded() override;
    void loggedIn() override;

    // The player pressed something (the platform's pointer, see watchPresses).
    void playerPressed();
    // The app is ending: no full-screen ad from now on, and a waiting one is dropped.
    void quitting();
    bool fullScreenWaiting() const { return timers_.isInvoking(showWaiting_); }
    // Hears every press of that pointer (it takes its `onPress`). A press on the menu's Quit
    // button counts as `quitting`: the app ends two seconds later.
    void watchPresses(PointerTracker& pointer);
    void onApplicationQuit() override { quitting(); }

    void HandleOnBannerLoaded(BannerView& sender, const AdEventArgs& args);
    // A failed banner is only logged; it is not asked for again until the next
    // ShowBannerAd.
    void HandleOnBannerFailed(BannerView& sender, const AdFailedToLoadArgs& args);

    std::string bannerId;
    std::string interstitialId;
    std::string rewardedId;
    std::unique_ptr<BannerView> bannerAd;
    std::unique_ptr<FullScreenAd> interstitialAd;
    std::unique_ptr<FullScreenAd> rewardedAd;
    AdRequest bannerRequest;
    AdRequest interstitialRequest;
    AdRequest rewardedRequest;

  private:
    // The interstitial and the rewarded ad follow one rule; these take the format's parts.
    using Create = std::unique_ptr<FullScreenAd> (AdService::*)(const std::string&);
    void requestFullScreen(Create create, const std::string& unitId,
                           std::unique_ptr<FullScreenAd>& ad, AdRequest& request);
    void showFullScreen(std::unique_ptr<FullScreenAd>& ad, void (AdMob::*requestNext)());
    enum class Waiting { None, Interstitial, Rewarded };
    // Asks for a full-screen ad at the next quiet moment.
    void askForFullScreen(Waiting format);
    void showWhenQuiet();
    void dropWaiting();

    AdService& ads_;
    AdPacing pacing_;
    Waiting waiting_ = Waiting::None;
    bool quitting_ = false;
    TimerHandle showWaiting_;
};

}  // namespace kl
