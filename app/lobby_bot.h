#pragma once
// The bot of a device that starts as a player does: it registers or logs in on the login
// screen, types the game code and presses Play on the main menu, plays each match with
// `Bot`, and after a result leaves to the menu and presses Play again until it has played
// its matches; then it stays, leaves or quits.

#include <optional>
#include <random>
#include <string>

#include "app/bot.h"
#include "app/device_options.h"

namespace kl {

class AppSession;
class MainMenu;

class LobbyBot {
  public:
    LobbyBot(Scene& scene, const Clock& clock, AppSession& session, const DeviceOptions& options,
             Bot& bot);
    void update();
    bool ended() const { return ended_; }

  private:
    void onLoginScreen();
    void onMenu();
    void afterMatch();
    // At the end: opens the leaderboard, reads its lines a moment later, then does what
    // --on-exit says.
    void finish(MainMenu& menu);
    double now() const { return clock_.now(); }

    Scene& scene_;
    const Clock& clock_;
    AppSession& session_;
    DeviceOptions options_;
    Bot& bot_;
    bool submitted_ = false;
    bool pressedPlay_ = false;
    std::optional<double> leaderboardAt_;
    std::optional<double> playAt_;
    std::mt19937 random_;
    std::optional<double> endAt_;
    bool ended_ = false;
};

}  // namespace kl
