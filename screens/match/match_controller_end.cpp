// The end of a match: the result with its coins and its kept game, leaving, quitting,
// staying away, and the rematch.

#include <ctime>

#include "screens/match/game_record_file.h"
#include "screens/match/match_controller.h"
#include "screens/match/match_screen.h"
#include "session/open_match_note.h"
#include "session/player_notices.h"
#include "session/settings_keys.h"

namespace kl {

namespace {

// Today's date on this machine, with `separator` between year, month and day.
std::string today(char separator) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    const char format[] = {'%', 'Y', separator, '%', 'm', separator, '%', 'd', '\0'};
    return std::strftime(text, sizeof text, format, &local) > 0 ? text : "0000.00.00";
}

}  // namespace

void MatchController::startResult(bool won, const std::string& message) {
    // Results count once enabled, a while after the start; the first one decides.
    if (!match_.decide(won, message)) {
        return;
    }
    // The line and the box show at once; the coins and the account follow after the
    // sequence's wait, as before.
    view_.clearMatchLines();
    view_.showResult((won ? "You Won\n" : "You Lost\n") + message, account_.resultLine(won),
                     message.find("Checkmate") != std::string::npos);
    keepGameRecord(won, message);
    if (won && services_.settings.has(settings_keys::OpenMatchUser)) {
        // Noted at once: the coins are booked a moment later, and the device may end first.
        services_.settings.setInt(settings_keys::OpenMatchWon, 1);
    }
    // A result without a message is the player's own leaving or quitting: the screen goes.
    if (!message.empty()) {
        view_.playSound(GameSound::MatchEnd);
        notifyPlayer(services_, message == "Enemy left!" ? notice_texts::OpponentLeft
                                : won                    ? notice_texts::YouWon
                                                         : notice_texts::YouLost);
        if (listeners.resultShown) {
            listeners.resultShown(*match_.result());
        }
    }
    timers_.startSequence({{kResultSettledAfter, [this, won] { settleResult(won); }}});
}

void MatchController::settleResult(bool won) {
    account_.applyResult(won);
    view_.setCoinsLine(account_.resultLine(won));
    account_.write();
}

void MatchController::keepGameRecord(bool won, const std::string& message) {
    const Side mine = match_.mySide();
    GameHeaders headers;
    headers.date = today('.');
    headers.white = mine == Side::One ? session_.username : session_.enemyUsername;
    headers.black = mine == Side::One ? session_.enemyUsername : session_.username;
    headers.winner = won ? mine : opponent(mine);
    headers.termination = message == "Checkmate" ? "normal" : "abandoned";
    headers.friendly = account_.friendly();
    gameRecord_ = pgnText(headers, match_.moves());
    const std::string& folder = context_.settings.gamesDirectory;
    if (folder.empty()) {
        return;
    }
    const auto saved =
        saveGameRecord(folder, today('-'), headers.white, headers.black, gameRecord_);
    if (!saved) {
        services_.log.write("game record not kept: " + saved.error());
    }
}

void MatchController::copyGameClicked() {
    view_.playClick();
    if (!gameRecord_.empty()) {
        services_.clipboard.setText(gameRecord_);
        view_.showCopied();
    }
}

bool MatchController::opponentLeft() {
    if (!match_.resultsEnabled()) {
        return false;
    }
    iWon("Enemy left!");
    return true;
}

void MatchController::opponentLost() {
    iWon("Checkmate");
}

void MatchController::ownLossDeclared() {
    iLost("Offline for\ntoo long");
}

void MatchController::leaveClicked() {
    // A decided match costs nothing more to leave: no question.
    if (match_.result()) {
        leaveConfirmed();
        return;
    }
    view_.playClick();
    view_.askLeave();
}

void MatchController::leaveCancelled() {
    view_.playClick();
    view_.closeLeave();
}

void MatchController::leaveConfirmed() {
    view_.playClick();
    opponent_->leaving();
    account_.takeLeavePenalty(match_.resultsEnabled());
    // A result decided but not shown yet still counts.
    if (const Match::Decided* decided = match_.result()) {
        account_.applyResult(decided->won);
    }
    // It decides the match; closing the screen ends the rest of the loss sequence, so no
    // result panel shows and no second 100 is taken.
    iLost("");
    services_.scene.destroy(canvas_);
    menu_.showMenuPanel();
    menu_.setMenuEnabled(true);
    menu_.reset();
    opponent_->leftToMenu();
}

void MatchController::onApplicationQuit() {
    opponent_->leaving();
    iLost("");
    timers_.invoke(afterQuitDelayTimer_, 2.0);
}

void MatchController::afterQuitDelay() {
    account_.quitLater(match_.resultsEnabled());
}

void MatchController::onApplicationFocus(bool hasFocus) {
    if (!hasFocus) {
        account_.goneAway(match_.resultsEnabled());
        opponent_->ownFocus(false, false);
        didILeave_ = true;
        return;
    }
    account_.cameBack();
    opponent_->ownFocus(true, didILeave_);
    didILeave_ = false;
}

void MatchController::rematchClicked() {
    view_.playClick();
    rematch_ = Rematch::Waiting;
    dots_ = 1;
    opponent_->askRematch();
    view_.setResultText("Waiting for\nenemy.");
    view_.hideRematch();
}

void MatchController::rematchWaiting() {
    static constexpr const char* kWaiting[] = {"Waiting for\nenemy.", "Waiting for\nenemy..",
                                               "Waiting for\nenemy..."};
    view_.setResultText(kWaiting[(dots_ - 1) % 3]);
    dots_ = dots_ % 3 + 1;
}

void MatchController::rematchAgreed() {
    rematch_ = Rematch::Agreed;
    timers_.invoke(restartMatchTimer_, 2.0);
}

void MatchController::rematchRefused() {
    rematch_ = Rematch::Refused;
    view_.setResultText("Enemy left!");
}

void MatchController::restartMatch() {
    // The rematch is at stake as the first match was: noted again, with the coins it opens
    // with, so that a device ended during it pays at its next start.
    if (services_.settings.has(settings_keys::OpenMatchUser)) {
        noteOpenMatch(services_.settings, session_);
    }
    // The same two players: the setup says how the next match opens.
    services_.scene.destroy(canvas_);
    const auto next = reopen_ ? reopen_(context_, menu_) : openMatchScreen(context_, menu_);
    if (!next) {
        services_.log.write("rematch not opened: " + next.error());
        return;
    }
    (*next)->listeners = listeners;
    if (listeners.restarted) {
        listeners.restarted(**next);
    }
}

}  // namespace kl
