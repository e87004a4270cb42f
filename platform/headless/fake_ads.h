#pragma once
// An ad service for tests: it records every call, and a load stays pending until the test
// answers it (loaded or failed), so each branch of an ad controller runs on the virtual
// clock. Showing an ad only counts; nothing is drawn.

#include <memory>
#include <string>
#include <vector>

#include "platform/ads.h"

namespace kl {

enum class AdFormat { Banner, Interstitial, Rewarded };

class FakeAdService final : public AdService {
  public:
    // One ad made by the service; it outlives the ad object so a test can look at it after
    // the controller has replaced it.
    struct Ad {
        AdFormat format;
        std::string unitId;
        AdSize size;
        AdPosition position = AdPosition::Bottom;
        int loads = 0;         // load calls
        bool pending = false;  // a load waits for its answer
        bool loaded = false;
        bool visible = false;  // banners: shown and not hidden since
        int shows = 0;         // show calls that showed something
        bool alive = true;     // the ad object still exists
        BannerView* banner = nullptr;
    };

    std::unique_ptr<BannerView> createBanner(const std::string& unitId, AdSize size,
                                             AdPosition position) override;
    std::unique_ptr<FullScreenAd> createInterstitial(const std::string& unitId) override;
    std::unique_ptr<FullScreenAd> createRewarded(const std::string& unitId) override;

    // Answers every pending load of that format: loaded, or failed (banners raise their
    // failed event; full-screen ads just stay unloaded). Returns how many it answered.
    int answer(AdFormat format, bool success);

    // Every ad made so far of that format, oldest first, and the newest (nullptr if none).
    std::vector<const Ad*> ads(AdFormat format) const;
    const Ad* latest(AdFormat format) const;

    // Every call in order, as "<format> <verb> <unit id>", e.g. "banner load house-banner".
    std::vector<std::string> calls;

  private:
    class Banner;
    class FullScreen;
    std::shared_ptr<Ad> add(AdFormat format, const std::string& unitId);
    void record(const Ad& ad, const std::string& verb);

    std::vector<std::shared_ptr<Ad>> ads_;
};

}  // namespace kl
