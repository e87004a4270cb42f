#pragma once
// The platform's advertising service: a banner view and two full-screen formats
// (interstitial and rewarded), each made from an ad unit id. Loading is asynchronous like a
// network ad: `load` returns at once and the answer comes later on the main thread. Nothing
// here throws; a failed load is an event, not an error value.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kl {

// What an ad is asked for with. Every request the game builds is empty: no keywords,
// targeting or extras.
struct AdRequest {
    static AdRequest empty() { return {}; }
};

// A banner's size in density-independent units; a width of `kFullWidth` spans the screen.
struct AdSize {
    static constexpr int kFullWidth = -1;
    int width = kFullWidth;
    int height = 50;
};

enum class AdPosition { Top, Bottom };

struct AdEventArgs {};
struct AdFailedToLoadArgs {
    std::string message;
};

class BannerView {
  public:
    using LoadedHandler = std::function<void(BannerView& sender, const AdEventArgs& args)>;
    using FailedHandler = std::function<void(BannerView& sender, const AdFailedToLoadArgs& args)>;

    virtual ~BannerView() = default;

    // Each load answers exactly one of these events, later, on the main thread.
    void onAdLoaded(LoadedHandler handler) { loaded_.push_back(std::move(handler)); }
    void onAdFailedToLoad(FailedHandler handler) { failed_.push_back(std::move(handler)); }

    virtual void load(const AdRequest& request) = 0;
    virtual void show() = 0;
    virtual void hide() = 0;

  protected:
    // For implementations: deliver the answer of a load.
    void raiseLoaded() {
        for (auto handlers = loaded_; auto& h : handlers) {
            h(*this, AdEventArgs{});
        }
    }
    void raiseFailed(const std::string& message) {
        for (auto handlers = failed_; auto& h : handlers) {
            h(*this, AdFailedToLoadArgs{message});
        }
    }

  private:
    std::vector<LoadedHandler> loaded_;
    std::vector<FailedHandler> failed_;
};

// An interstitial or a rewarded advertisement: loaded once, shown once over the whole
// screen. A failed load is not reported; the ad simply never becomes loaded.
class FullScreenAd {
  public:
    virtual ~FullScreenAd() = default;
    virtual void load(const AdRequest& request) = 0;
    virtual bool isLoaded() const = 0;
    // Shows the ad if it has loaded; nothing otherwise.
    virtual void show() = 0;
};

class AdService {
  public:
    virtual ~AdService() = default;
    virtual std::unique_ptr<BannerView> createBanner(const std::string& unitId, AdSize size,
                                                     AdPosition position) = 0;
    virtual std::unique_ptr<FullScreenAd> createInterstitial(const std::string& unitId) = 0;
    virtual std::unique_ptr<FullScreenAd> createRewarded(const std::string& unitId) = 0;
};

}  // namespace kl
