/*
 * Keeps the state of the house ads and tells a drawer and a pointer router what shows where;
 * nothing is drawn here. An ad object shares a slot with the service: a load goes to the picture
 * loader, its answer writes the slot, and the queries for shown ads read from there. Decoded
 * pixels wait in a map until the drawer takes them, while a set of paths tells the loader what has
 * been decoded already. For the pointer, a press has to be reported before its click, because the
 * press decides whether that click may close an ad.
 */
#include "platform/sdl/house_ads.h"

#include <SDL_image.h>

#include <algorithm>
#include <expected>
#include <utility>

namespace kl {

namespace {
constexpr float kCanvasWidth = 1080.0f;
constexpr float kCanvasHeight = 1920.0f;
constexpr float kDpPerCanvasUnit = 360.0f / kCanvasWidth;
}  // namespace

// The ad object holds the lasting reference and the service only weak ones, so destroying the ad
// also ends its slot and turns pending answers into no-ops.
struct HouseAdService::Slot {
    std::string unitId;
    AdSize size;
    bool visible = false;
    std::optional<std::string> picture;  // the picture the last answered load gave
    std::uint64_t generation = 0;        // only the newest load's answer counts
    // A banner's events; full-screen ads report nothing.
    std::function<void(const std::expected<void, std::string>&)> answered;
};

class HouseAdService::Banner final : public BannerView {
  public:
    Banner(HouseAdService& service, std::shared_ptr<Slot> slot)
        : service_(service), slot_(std::move(slot)) {
        slot_->answered = [this](const std::expected<void, std::string>& result) {
            if (result) {
                raiseLoaded();
            } else {
                raiseFailed(result.error());
            }
        };
    }
    // Going, a banner asks for no redraw: the ad controller keeps its banner for the app's
    // life, so it goes with the scene, which must not be touched then.
    ~Banner() override = default;
    void load(const AdRequest&) override { service_.load(slot_); }
    void show() override { setVisible(true); }
    void hide() override { setVisible(false); }

  private:
    void setVisible(bool visible) {
        // Only a real change asks for a redraw, so repeated show or hide calls cost nothing.
        if (slot_->visible != visible) {
            slot_->visible = visible;
            service_.changed();
        }
    }
    HouseAdService& service_;
    std::shared_ptr<Slot> slot_;
};

class HouseAdService::FullScreen final : public FullScreenAd {
  public:
    FullScreen(HouseAdService& service, std::shared_ptr<Slot> slot)
        : service_(service), slot_(std::move(slot)) {}
    void load(const AdRequest&) override { service_.load(slot_); }
    bool isLoaded() const override { return slot_->picture.has_value(); }
    // Shown once: afterwards it counts as not loaded until it loads again.
    void show() override {
        if (!slot_->picture) {
            return;
        }
        // The service copies the path out of the slot, so the reset must come after this call; the
        // other way round it would read an empty optional.
        service_.show(*slot_);
        slot_->picture.reset();
    }

  private:
    HouseAdService& service_;
    std::shared_ptr<Slot> slot_;
};

CanvasBox HouseAdService::bannerBox(const AdSize& size) {
    // A height of 50 gives 50 / (1/3) = 150 canvas units, centred at y = 1920 - 75 = 1845. A width
    // of 320 gives 960 units, and wider sizes are cut to 1080.
    const float height = static_cast<float>(size.height) / kDpPerCanvasUnit;
    const float width = size.width == AdSize::kFullWidth
                            ? kCanvasWidth
                            : std::min(kCanvasWidth, size.width / kDpPerCanvasUnit);
    return {{kCanvasWidth / 2, kCanvasHeight - height / 2}, {width, height}};
}

CanvasBox HouseAdService::closeButtonBox() {
    // The centre is (990, 90) and the side 120, so the button spans x 930 to 1050 and y 30 to 150.
    return {{kCanvasWidth - 90.0f, 90.0f}, {120.0f, 120.0f}};
}

HouseAdService::HouseAdService(MainQueue& queue, const Clock& clock)
    : queue_(queue), clock_(clock), loader_(queue) {
    IMG_Init(IMG_INIT_PNG);
}

HouseAdService::~HouseAdService() = default;

std::optional<std::string> HouseAdService::folderOf(const std::string& unitId) const {
    // Tested first, so an id with a slash works even while no ads directory is set. A plain name
    // needs the directory: "ads" and "menu" give "ads/menu".
    if (unitId.find('/') != std::string::npos) {
        return unitId;
    }
    if (unitId.empty() || unitId == "." || unitId == ".." || adsDirectory_.empty()) {
        return std::nullopt;
    }
    return adsDirectory_ + "/" + unitId;
}

std::unique_ptr<BannerView> HouseAdService::createBanner(const std::string& unitId, AdSize size,
                                                         AdPosition) {
    // Only the bottom band is kept free of the game's controls, so a banner goes there.
    auto slot = std::make_shared<Slot>();
    slot->unitId = unitId;
    slot->size = size;
    // Slots of destroyed banners are swept out here, so replacing banners does not grow the list.
    // The order of the rest is kept, and banners() reports in that order.
    banners_.erase(std::remove_if(banners_.begin(), banners_.end(),
                                  [](const std::weak_ptr<Slot>& s) { return s.expired(); }),
                   banners_.end());
    banners_.push_back(slot);
    return std::make_unique<Banner>(*this, std::move(slot));
}

std::unique_ptr<FullScreenAd> HouseAdService::createInterstitial(const std::string& unitId) {
    auto slot = std::make_shared<Slot>();
    slot->unitId = unitId;
    return std::make_unique<FullScreen>(*this, std::move(slot));
}

std::unique_ptr<FullScreenAd> HouseAdService::createRewarded(const std::string& unitId) {
    // A rewarded house ad looks and acts like an interstitial: no reward is handed out.
    return createInterstitial(unitId);
}

void HouseAdService::load(const std::shared_ptr<Slot>& slot) {
    // Makes earlier pending answers of this slot stale: after two quick loads the answer carrying
    // 1 is dropped, even if it arrives last.
    const std::uint64_t generation = ++slot->generation;
    auto answer = guard_.guard([this, weak = std::weak_ptr<Slot>(slot), generation](
                                   std::expected<AdPictureLoader::Picture, std::string> result) {
        const std::shared_ptr<Slot> s = weak.lock();
        if (!s || s->generation != generation) {
            return;  // the ad is gone, or a newer load replaced this one
        }
        // A result may carry a path without pixels. Only pixels that arrived mark the path as
        // decoded, so a dropped stale answer leaves no mark.
        if (result && result->pixels) {
            decoded_.insert(result->path);
            pixels_[result->path] = std::move(result->pixels);
        }
        // Read before the picture is overwritten: a visible banner whose reload failed loses its
        // picture and must be redrawn too.
        const bool wasShown = s->visible && s->picture;
        s->picture = result ? std::optional(result->path) : std::nullopt;
        if (wasShown || (s->visible && s->picture)) {
            changed();
        }
        if (s->answered) {
            // Copied: the handler may replace the ad, and this slot with it.
            auto answered = s->answered;
            answered(result ? std::expected<void, std::string>{} : std::unexpected(result.error()));
        }
    });
    const std::optional<std::string> folder = folderOf(slot->unitId);
    if (!folder) {
        // Answered later all the same, like a network that does not know the unit.
        queue_.post([answer, unit = slot->unitId]() mutable {
            answer(std::unexpected("unknown ad unit " + unit));
        });
        return;
    }
    // The counter belongs to the unit id, not to the slot, so two banners of one unit get pictures
    // 0 and 1. An unknown unit has returned above and does not advance it.
    loader_.load(*folder, nextPicture_[slot->unitId]++, decoded_, std::move(answer));
}

void HouseAdService::show(const Slot& slot) {
    fullScreens_.push_back({*slot.picture, clock_.now()});
    // Draw again when the close button starts to answer.
    queue_.postAt(clock_.now() + kCloseAfter, guard_.guard([this] { changed(); }));
    changed();
}

void HouseAdService::changed() const {
    // Calling an empty std::function would throw, and the handler is optional.
    if (onChange) {
        onChange();
    }
}

std::vector<HouseAdService::Shown> HouseAdService::banners() const {
    std::vector<Shown> out;
    for (const auto& weak : banners_) {
        if (const auto s = weak.lock(); s && s->visible && s->picture) {
            out.push_back({*s->picture, bannerBox(s->size)});
        }
    }
    return out;
}

std::optional<HouseAdService::Shown> HouseAdService::fullScreen() const {
    if (fullScreens_.empty()) {
        return std::nullopt;
    }
    return Shown{fullScreens_.back().picture,
                 {{kCanvasWidth / 2, kCanvasHeight / 2}, {kCanvasWidth, kCanvasHeight}}};
}

bool HouseAdService::closeAnswers() const {
    // Each ad keeps its own start time. If one appeared at 10.0 and another over it at 11.0,
    // closing the upper one at 13.5 uncovers an ad that can be closed at once.
    return !fullScreens_.empty() && clock_.now() >= fullScreens_.back().since + kCloseAfter;
}

bool HouseAdService::takesPointer(Vec2 canvasPoint) const {
    if (!fullScreens_.empty()) {
        return true;
    }
    const auto shown = banners();
    return std::any_of(shown.begin(), shown.end(),
                       [&](const Shown& b) { return b.box.contains(canvasPoint); });
}

bool HouseAdService::press(Vec2 canvasPoint) {
    // Decided when the press comes, not at the release. For an ad shown at 10.0, a press at 10.3
    // is void even if released at 12.5, while one at 10.5 counts.
    pressCounts_ =
        fullScreens_.empty() || clock_.now() >= fullScreens_.back().since + kIgnorePressesFor;
    return takesPointer(canvasPoint);
}

void HouseAdService::click(Vec2 canvasPoint) {
    // Reads the flag and sets it back to true, so an ignored press swallows one click only.
    if (!std::exchange(pressCounts_, true)) {
        return;
    }
    if (closeAnswers() && closeButtonBox().contains(canvasPoint)) {
        fullScreens_.pop_back();
        changed();
    }
}

std::shared_ptr<SDL_Surface> HouseAdService::takePixels(const std::string& picture) {
    const auto it = pixels_.find(picture);
    if (it == pixels_.end()) {
        return nullptr;
    }
    // Moved out before the erase, which would destroy the entry. A second call for the same
    // picture returns null.
    auto pixels = std::move(it->second);
    pixels_.erase(it);
    return pixels;
}

}  // namespace kl
