#pragma once
// How one device starts and, when a bot plays for it, how the bot is driven: the app's start
// (the login screen, then the menu) or the developer entry (a match at once), and one look
// of the bot after each turn of the loop. The window and the headless device share it.

#include <optional>
#include <string>

#include "app/app_session.h"
#include "app/bot.h"
#include "app/device_options.h"
#include "app/lobby_bot.h"

namespace kl {

class DeviceDriver {
  public:
    // `options.user` must be set. With `playedByBot` false nothing plays for the device.
    DeviceDriver(Scene& scene, const Clock& clock, AppSession& session, DeviceOptions options,
                 bool playedByBot);

    // Opens the first screen: the login screen, or with --match-with the match. After the
    // developer entry's match, `reopenOnLeave` opens the next one (a window) or not (a
    // headless device ends). False when a template is missing.
    bool openFirstScreen(bool reopenOnLeave);

    // One look of the bot at the screen; nothing without a bot.
    void update();
    // The bot is done (or vanished): the device ends.
    bool finished() const;
    bool vanished() const { return bot_.next() == Bot::Next::Vanish; }
    std::string summary() const { return bot_.summary(options_.user.value_or("")); }

  private:
    bool openDeveloperMatch();

    AppSession& session_;
    DeviceOptions options_;
    bool playedByBot_;
    Bot bot_;
    std::optional<LobbyBot> lobby_;
};

}  // namespace kl
