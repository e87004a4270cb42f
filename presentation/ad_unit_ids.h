#pragma once
// The three ad unit ids, settings of the app. The defaults are the project's own house ads
// for the banner and the interstitial, and a test unit for the rewarded format.

#include <string>

namespace kl {

struct AdUnitIds {
    std::string bannerId = "house-banner";
    std::string interstitialId = "house-interstitial";
    std::string rewardedId = "test-rewarded";
};

}  // namespace kl
