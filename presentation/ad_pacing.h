#pragma once
// How often a full-screen ad may interrupt a player: settings of the app, and the rules that
// apply them to the moments the screens ask for an interstitial.

#include <optional>

namespace kl {

struct AdPacingSettings {
    // At most one full-screen ad in this many seconds.
    double minimumInterval = 180.0;
    // None in this many seconds after a login or a registration.
    double quietAfterLogin = 60.0;
    // None in this many seconds after a screen opened or the player pressed something: an
    // ad asked for then waits, so that it never takes a click meant for the screen.
    double quietAfterActivity = 2.0;
};

class AdPacing {
  public:
    explicit AdPacing(AdPacingSettings settings = {}) : settings_(settings) {}

    // Times are seconds on the app's clock.
    bool mayShowFullScreen(double now) const;
    void fullScreenShown(double now) { lastShown_ = now; }
    void loggedIn(double now) { lastLogin_ = now; }
    // A screen opened or the player pressed something.
    void activity(double now) { lastActivity_ = now; }
    // When the quiet after the last activity ends (`now` when it has).
    double activityQuietUntil(double now) const;

  private:
    AdPacingSettings settings_;
    std::optional<double> lastShown_;
    std::optional<double> lastLogin_;
    std::optional<double> lastActivity_;
};

}  // namespace kl
