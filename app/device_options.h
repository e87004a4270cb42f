#pragma once
// How one device runs: a window or headless, whom it plays at once (the developer entry,
// until matchmaking pairs players), and what a bot does for a headless device.

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace kl {

struct DeviceOptions {
    bool headless = false;
    double speed = 1.0;  // scales every delay and period of a headless device

    // The developer entry: play ENEMY at once as USER, in the first game store.
    std::optional<std::string> user;
    std::optional<std::string> matchWith;
    bool friendly = false;
    int coins = 200;

    // The bot of a headless device.
    // random, greedy, idle, engine:N (levels 1 to 8), list:e2e4,d7d5,...; a headless device
    // plays random unless told.
    // A window plays by itself only when given one.
    std::optional<std::string> bot;
    std::optional<std::string> chat;
    int rematch = 0;  // rematches to ask for
    std::optional<int> leaveAfter;
    std::optional<int> vanishAfter;
    std::optional<int> awayAfterMove;
    double awaySeconds = 0;
    std::optional<double> awayFor;  // back after this many seconds; none: stays away
    std::optional<int> quitAfter;
    double linger = 3.0;

    // The bot through the real start: register or log in, press Play (with a game code for
    // a friendly match), play this many matches, then stay, leave or quit.
    std::optional<std::string> registerPassword;
    std::optional<std::string> password;
    std::string code;
    int matches = 1;
    std::string onExit = "stay";
    double timeout = 600.0;
};

// Adds the options to the command line; `finish` checks them once it is parsed.
void addDeviceOptions(CLI::App& cli, DeviceOptions& options, std::string& awayText);
// An error text when the options do not fit together.
std::optional<std::string> finishDeviceOptions(DeviceOptions& options, const std::string& awayText);

}  // namespace kl
