#pragma once
// How the app puts its ad controller up: AdMob on the main camera, over the ad service of
// the backend the app runs on, with the configured unit ids.

#include "platform/ads.h"
#include "platform/services.h"
#include "presentation/ad_mob.h"
#include "presentation/ad_unit_ids.h"

namespace kl {

struct AdsSetup {
    AdService* service = nullptr;  // the backend's; none: the app shows no ads
    AdUnitIds units;
    AdPacingSettings pacing;
};

// Adds AdMob to the main camera (it loads one ad of each format at once); nullptr, and
// nothing added, without a service.
AdMob* addAdMob(ScreenObject& mainCamera, Services services, const AdsSetup& ads);

// The main camera's ad controller, or nullptr when the app has none.
AdMob* findAdMob(const Scene& scene);

}  // namespace kl
