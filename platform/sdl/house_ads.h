#pragma once
// The SDL app's ad service: house ads, the project's own pictures (or an operator's), which
// load like network ads (off the main thread, answered later on it) and show above the
// screens. A unit id names a folder of PNG files; every load takes the next picture of the
// set, decoded once and kept. An unknown unit id, an empty folder or a broken picture is a
// failed load, never a crash.
//
// Where they show, in the 1080 x 1920 design units of the picture: the banner is the full
// width and the bottom 150 units (50 units of a phone 360 units wide); a full-screen ad
// covers everything and its close button answers 2 seconds after it appeared. A press in
// the first half second of a full-screen ad was meant for the screen it covered: it is
// taken from the screens and does nothing on the ad either.

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ads.h"
#include "platform/clock.h"
#include "platform/lifetime_guard.h"
#include "platform/main_queue.h"
#include "platform/sdl/ad_picture_loader.h"
#include "platform/vec3.h"

namespace kl {

struct CanvasBox {
    Vec2 centre;
    Vec2 size;
    bool contains(Vec2 p) const {
        return p.x >= centre.x - size.x / 2 && p.x < centre.x + size.x / 2 &&
               p.y >= centre.y - size.y / 2 && p.y < centre.y + size.y / 2;
    }
};

class HouseAdService final : public AdService {
  public:
    static constexpr float kBannerBand = 150.0f;      // 50 dp of a 360 dp wide phone
    static constexpr double kCloseAfter = 2.0;        // seconds
    static constexpr double kIgnorePressesFor = 0.5;  // seconds after a full-screen ad shows
    static CanvasBox bannerBox(const AdSize& size);   // at the bottom
    static CanvasBox closeButtonBox();

    HouseAdService(MainQueue& queue, const Clock& clock);
    ~HouseAdService() override;

    // Where unit ids that are plain names find their ads: `<directory>/<unit id>/`. A unit
    // id with a '/' in it is a folder of its own (an operator's ads).
    void setAdsDirectory(std::string directory) { adsDirectory_ = std::move(directory); }
    // The folder of a unit id's ads; none for an empty id, "." or "..".
    std::optional<std::string> folderOf(const std::string& unitId) const;

    std::unique_ptr<BannerView> createBanner(const std::string& unitId, AdSize size,
                                             AdPosition position) override;
    std::unique_ptr<FullScreenAd> createInterstitial(const std::string& unitId) override;
    std::unique_ptr<FullScreenAd> createRewarded(const std::string& unitId) override;

    // For the backend that draws the ads and routes the pointer
    struct Shown {
        std::string picture;  // path of the picture, the key of `takePixels`
        CanvasBox box;
    };
    // Visible banners that have a picture, in creation order.
    std::vector<Shown> banners() const;
    // The full-screen ad on top, if one is showing, and whether its close button answers.
    std::optional<Shown> fullScreen() const;
    bool closeAnswers() const;
    // Whether the ads take a press at this point (then the screens below never see it).
    bool takesPointer(Vec2 canvasPoint) const;
    // A press at this point: whether the ads take it (`takesPointer`). The release's `click`
    // acts only if the press came after the ad on top had shown for kIgnorePressesFor.
    bool press(Vec2 canvasPoint);
    // A click (press and release) at this point: the close button closes the ad on top.
    void click(Vec2 canvasPoint);
    // The decoded pixels of a picture, handed over once: the drawer keeps a texture and the
    // pixels are freed.
    std::shared_ptr<SDL_Surface> takePixels(const std::string& picture);
    // The drawer lost its textures (a render device reset): decode pictures again.
    void forgetPictures() { decoded_.clear(); }

    // Something shown changed (the backend draws again).
    std::function<void()> onChange;
    // Called on the loader's thread when an answer waits on the main queue.
    void setWake(std::function<void()> wake) { loader_.wake = std::move(wake); }

  private:
    struct Slot;
    class Banner;
    class FullScreen;
    // Starts a load of `slot`; its answer sets the slot's picture (or fails it).
    void load(const std::shared_ptr<Slot>& slot);
    void show(const Slot& slot);
    void changed() const;

    MainQueue& queue_;
    const Clock& clock_;
    std::string adsDirectory_;
    std::map<std::string, std::size_t> nextPicture_;  // per unit id: the set goes round
    std::set<std::string> decoded_;
    std::map<std::string, std::shared_ptr<SDL_Surface>> pixels_;  // decoded, not yet drawn
    std::vector<std::weak_ptr<Slot>> banners_;
    struct Showing {
        std::string picture;
        double since;
    };
    std::vector<Showing> fullScreens_;  // the last is on top
    bool pressCounts_ = true;           // the last press may click an ad
    LifetimeGuard guard_;
    AdPictureLoader loader_;  // last: its thread stops first
};

}  // namespace kl
