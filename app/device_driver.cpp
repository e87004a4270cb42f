/*
 * Runs a device's bot in one of two ways. With matchWith set, the driver opens the match itself
 * and updates bot_ directly; without it, the session starts normally and lobby_ decides when bot_
 * gets its turn. openFirstScreen comes first, then update and finished on each look.
 */
#include "app/device_driver.h"

#include <cstdlib>
#include <functional>

namespace kl {

// bot_ is built from options_, not from the moved-from parameter, so options_ must stay declared
// before it.
DeviceDriver::DeviceDriver(Scene& scene, const Clock& clock, AppSession& session,
                           DeviceOptions options, bool playedByBot)
    : session_(session),
      options_(std::move(options)),
      playedByBot_(playedByBot),
      bot_(scene, clock, session.state(), options_, session.context().services.log,
           static_cast<unsigned>(std::hash<std::string>{}(options_.user.value_or(""))),
           session.context().services.worker) {
    // The benchmarks read when each move was made and applied from the trace lines.
    if (std::getenv("KNIGHTLINE_TRACE") != nullptr) {
        session.context().services.log.setLevel(LogLevel::Trace);
    }
    if (playedByBot_ && !options_.matchWith) {
        lobby_.emplace(scene, clock, session, options_, bot_);
    }
}

bool DeviceDriver::openFirstScreen(bool reopenOnLeave) {
    if (!options_.matchWith) {
        return session_.start() != nullptr;
    }
    session_.onBackToMenu = [this, reopenOnLeave] {
        if (reopenOnLeave) {
            openDeveloperMatch();
        }
    };
    return openDeveloperMatch();
}

bool DeviceDriver::openDeveloperMatch() {
    MatchController* game = session_.openDeveloperMatch(
        options_.user.value_or(""), *options_.matchWith, options_.friendly, options_.coins);
    // A reopened match has a new controller, so the bot is pointed at it here each time.
    if (playedByBot_) {
        bot_.follow(game);
    }
    return game != nullptr;
}

void DeviceDriver::update() {
    if (!playedByBot_) {
        return;
    }
    if (lobby_) {
        lobby_->update();
    } else {
        bot_.update();
    }
}

bool DeviceDriver::finished() const {
    if (!playedByBot_) {
        return false;
    }
    // Checked first because the lobby's ended() does not report a vanished bot, and the device
    // would go on running.
    if (vanished()) {
        return true;
    }
    return lobby_ ? lobby_->ended() : bot_.next() != Bot::Next::Play;
}

}  // namespace kl
