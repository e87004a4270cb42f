#pragma once
// Screenshots of the ads: the SDL app shows one ad over the screen it drew, as the screens
// themselves will (a match start shows the banner, a menu reset the interstitial).

#include <expected>
#include <string>

#include "platform/sdl/sdl_platform.h"
#include "presentation/ad_mob.h"

namespace kl {

// Shows a "banner", "interstitial" or "rewarded" ad and waits, in real time and at most a
// few seconds, until its picture has loaded; an error when it does not.
std::expected<void, std::string> showAdForScreenshot(SdlPlatform& platform, AdMob& ads,
                                                     const std::string& format);

}  // namespace kl
