/*
 * Stands in for an ad service without loading anything: calls are written down as text and loads
 * stay pending until `answer` settles them. Each view shares an `Ad` record with the service,
 * which keeps the record after the view is gone, so counts and states can still be read. Banners
 * are told the outcome through their raised events; full-screen ads only have their loaded state
 * changed.
 */
#include "platform/headless/fake_ads.h"

namespace kl {

namespace {
const char* formatName(AdFormat format) {
    switch (format) {
        case AdFormat::Banner:
            return "banner";
        case AdFormat::Interstitial:
            return "interstitial";
        case AdFormat::Rewarded:
            return "rewarded";
    }
    return "?";
}
}  // namespace

class FakeAdService::Banner final : public BannerView {
  public:
    Banner(FakeAdService& service, std::shared_ptr<Ad> ad) : service_(service), ad_(std::move(ad)) {
        // The raw back pointer lets `answer` reach the view; the destructor clears it, so a record
        // that outlives its banner never leads to a destroyed one.
        ad_->banner = this;
    }
    ~Banner() override {
        ad_->alive = false;
        ad_->banner = nullptr;
        ad_->visible = false;
    }
    void load(const AdRequest&) override {
        ++ad_->loads;
        ad_->pending = true;
        service_.record(*ad_, "load");
    }
    void show() override {
        ad_->visible = true;
        ++ad_->shows;
        service_.record(*ad_, "show");
    }
    void hide() override {
        ad_->visible = false;
        service_.record(*ad_, "hide");
    }
    void deliver(bool success) {
        if (success) {
            raiseLoaded();
        } else {
            raiseFailed("no ad to show");
        }
    }

  private:
    FakeAdService& service_;
    std::shared_ptr<Ad> ad_;
};

class FakeAdService::FullScreen final : public FullScreenAd {
  public:
    FullScreen(FakeAdService& service, std::shared_ptr<Ad> ad)
        : service_(service), ad_(std::move(ad)) {}
    ~FullScreen() override { ad_->alive = false; }
    void load(const AdRequest&) override {
        ++ad_->loads;
        // The earlier loaded state stands until the load is answered, so an ad loaded before can
        // still be shown meanwhile.
        ad_->pending = true;
        service_.record(*ad_, "load");
    }
    bool isLoaded() const override { return ad_->loaded; }
    void show() override {
        // A show before a successful load leaves no trace, neither in the count nor in the
        // recorded calls. Showing does not use up the loaded state.
        if (!ad_->loaded) {
            return;
        }
        ++ad_->shows;
        service_.record(*ad_, "show");
    }

  private:
    FakeAdService& service_;
    std::shared_ptr<Ad> ad_;
};

std::shared_ptr<FakeAdService::Ad> FakeAdService::add(AdFormat format, const std::string& unitId) {
    auto ad = std::make_shared<Ad>();
    ad->format = format;
    ad->unitId = unitId;
    ads_.push_back(ad);
    record(*ad, "create");
    return ad;
}

void FakeAdService::record(const Ad& ad, const std::string& verb) {
    // A banner with unit id "top" gives "banner create top", then "banner load top" once it is
    // loaded.
    calls.push_back(std::string(formatName(ad.format)) + " " + verb + " " + ad.unitId);
}

std::unique_ptr<BannerView> FakeAdService::createBanner(const std::string& unitId, AdSize size,
                                                        AdPosition position) {
    auto ad = add(AdFormat::Banner, unitId);
    ad->size = size;
    ad->position = position;
    return std::make_unique<Banner>(*this, std::move(ad));
}

std::unique_ptr<FullScreenAd> FakeAdService::createInterstitial(const std::string& unitId) {
    return std::make_unique<FullScreen>(*this, add(AdFormat::Interstitial, unitId));
}

std::unique_ptr<FullScreenAd> FakeAdService::createRewarded(const std::string& unitId) {
    return std::make_unique<FullScreen>(*this, add(AdFormat::Rewarded, unitId));
}

int FakeAdService::answer(AdFormat format, bool success) {
    int answered = 0;
    // Copied: an answer may make the controller create another ad.
    for (const std::shared_ptr<Ad>& ad : std::vector(ads_)) {
        // Checked as each ad's turn comes, so one destroyed by an earlier answer in this same pass
        // is skipped. Ads created during the pass are not in the copy and wait for the next call.
        if (ad->format != format || !ad->pending || !ad->alive) {
            continue;
        }
        // Cleared before the outcome is delivered, so a callback that loads again at once leaves a
        // new pending load, which this pass does not answer.
        ad->pending = false;
        ad->loaded = success;
        ++answered;
        if (ad->banner != nullptr) {
            // The cast holds because only the `Banner` constructor sets this pointer to a view.
            // Full-screen ads leave it null and still count as answered.
            static_cast<Banner*>(ad->banner)->deliver(success);
        }
    }
    return answered;
}

// Pointers into records the service owns, in order of creation and including ads whose view is
// destroyed; callers must not keep them beyond the service.
std::vector<const FakeAdService::Ad*> FakeAdService::ads(AdFormat format) const {
    std::vector<const Ad*> out;
    for (const auto& ad : ads_) {
        if (ad->format == format) {
            out.push_back(ad.get());
        }
    }
    return out;
}

const FakeAdService::Ad* FakeAdService::latest(AdFormat format) const {
    const auto all = ads(format);
    // The last one created, whether or not its view still lives; null when there was none of this
    // format.
    return all.empty() ? nullptr : all.back();
}

}  // namespace kl
