/*
 * Attaches the ad controller to the camera object it is given, but finds it again by the name
 * MainCamera, so that object must carry this name.
 */
#include "app/ads_setup.h"

namespace kl {

AdMob* addAdMob(ScreenObject& mainCamera, Services services, const AdsSetup& ads) {
    if (ads.service == nullptr) {
        return nullptr;
    }
    return &mainCamera.addBehaviour<AdMob>(services, *ads.service, ads.units, ads.pacing);
}

AdMob* findAdMob(const Scene& scene) {
    const ScreenObject* camera = scene.find("MainCamera");
    return camera == nullptr ? nullptr : camera->getBehaviour<AdMob>();
}

}  // namespace kl
