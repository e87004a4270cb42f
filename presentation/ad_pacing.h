#pragma once
// How often a full-screen ad may interrupt a player: settings of the app, and the rule that
// applies them to the moments the screens ask for an interstitial.

#include <optional>

namespace kl {

struct AdPacingSettings {
    // At most one full-screen ad in this many seconds.
    double minimumInterval = 180.0;
    // None in this many seconds after a login or a registration.
    double quietAfterLogin = 60.0;
};

class AdPacing {
  public:
    explicit AdPacing(AdPacingSettings settings = {}) : settings_(settings) {}

    // Times are seconds on the app's clock.
    bool mayShowFullScreen(double now) const;
    void fullScreenShown(double now) { lastShown_ = now; }
    void loggedIn(double now) { lastLogin_ = now; }

  private:
    AdPacingSettings settings_;
    std::optional<double> lastShown_;
    std::optional<double> lastLogin_;
};

}  // namespace kl
