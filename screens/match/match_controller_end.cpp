// The end of a match: the result with its coins, leaving, quitting, staying away, and the
// rematch.

#include <ctime>

#include "screens/match/game_record_file.h"
#include "screens/match/match_controller.h"
#include "screens/match/match_screen.h"
#include "session/coins.h"
#include "session/own_records.h"
#include "session/player_notices.h"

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
    // Winning is enabled once, a while after the start; the first result takes it.
    if (!canIWin_) {
        return;
    }
    canIWin_ = false;
    result_ = Result{won, message};
    clearMatchLines();
    keepGameRecord(won, message);
    timers_.startSequence({{2.0, [this, won, message] { showResult(won, message); }}});
}

// What a decided match no longer needs: the turn, check and absence lines, the clock, the
// Done button, the markers and the chat (a phrase sent now would only pop up in a rematch).
void MatchController::clearMatchLines() {
    setTextWithShadow(myTurnText_, myTurnTextShadow_, "");
    setCheckText("");
    setTimerText("");
    if (finishRoundButton_ != nullptr) {
        finishRoundButton_->setActive(false);
    }
    if (doneReminderAnim_ != nullptr) {
        if (doneReminderAnim_->animator) {
            doneReminderAnim_->animator->play("Idle");
        }
        doneReminderAnim_->localScale = {0, 0, 0};
    }
    hideAllMarkers();
    if (chatPanel_ != nullptr && chatPanel_->activeSelf()) {
        chatPanel_->setActive(false);
        setChatButtonLook(false);
    }
    if (chatButton_ != nullptr) {
        chatButton_->setActive(false);
    }
    services_.scene.markChanged();
}

void MatchController::applyResultCoins() {
    if (resultCoinsApplied_ || !result_) {
        return;
    }
    resultCoinsApplied_ = true;
    const bool won = result_->won;
    if (!friendly()) {
        session_.coins = addCoins(session_.coins, won ? kCoinsPerMatch : -kCoinsPerMatch);
    }
    if (!won && session_.coins < 0) {
        session_.coins = 0;
    }
}

// The coins the match brought, counted from the start of the match (an advance penalty kept
// for staying away is part of it).
std::string MatchController::resultCoinsLine() const {
    if (friendly()) {
        return "no coins: friendly";
    }
    const int change = session_.coins - startingCoins_;
    if (change > 0) {
        return "+" + std::to_string(change) + " coins";
    }
    if (change < 0) {
        return "\u2212" + std::to_string(-change) + " coins";
    }
    return "0 coins";
}

void MatchController::keepGameRecord(bool won, const std::string& message) {
    const Side mine = mySide();
    GameHeaders headers;
    headers.date = today('.');
    headers.white = mine == Side::One ? session_.username : session_.enemyUsername;
    headers.black = mine == Side::One ? session_.enemyUsername : session_.username;
    headers.winner = won ? mine : opponent(mine);
    headers.termination = message == "Checkmate" ? "normal" : "abandoned";
    headers.friendly = friendly();
    gameRecord_ = pgnText(headers, moves_);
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

void MatchController::copyGameRecord() {
    playClick();
    if (!gameRecord_.empty()) {
        services_.clipboard.setText(gameRecord_);
    }
}

void MatchController::showResult(bool won, const std::string& message) {
    applyResultCoins();
    if (winOrLosePanel_ != nullptr) {
        winOrLosePanel_->setActive(true);
    }
    setTextWithShadow(winOrLoseText_, winOrLoseShadowText_,
                      (won ? "You Won\n" : "You Lost\n") + message);
    setTextWithShadow(resultCoinsText_, nullptr, resultCoinsLine());
    notifyPlayer(services_, message == "Enemy left!" ? notice_texts::OpponentLeft
                            : won                    ? notice_texts::YouWon
                                                     : notice_texts::YouLost);
    writeOwnAccountRecord();
    if (finishRoundButton_ != nullptr) {
        finishRoundButton_->setActive(false);
    }
    if (message.find("Checkmate") != std::string::npos && rematchButton_ != nullptr) {
        rematchButton_->setActive(true);
    }
    if (onResultShown) {
        onResultShown(*result_);
    }
}

void MatchController::onQuitPressed() {
    // A decided match costs nothing more to leave: no question.
    if (result_) {
        yesLeave();
        return;
    }
    playClick();
    if (leaveConfirmationAnim_ != nullptr && leaveConfirmationAnim_->animator) {
        leaveConfirmationAnim_->animator->setBool("Pop", true);
        services_.scene.markChanged();
    }
}

void MatchController::noLeave() {
    playClick();
    if (leaveConfirmationAnim_ != nullptr) {
        if (leaveConfirmationAnim_->animator) {
            leaveConfirmationAnim_->animator->setBool("Pop", false);
        }
        leaveConfirmationAnim_->localScale = {0, 0, 0};
        services_.scene.markChanged();
    }
}

void MatchController::yesLeave() {
    playClick();
    deleteOwnMatchRecord();
    if (!friendly() && canIWin_ && session_.coins >= 1) {
        session_.coins = addCoins(session_.coins, -kCoinsPerMatch);
    }
    // A result decided but not shown yet still counts.
    applyResultCoins();
    // Its first step stops the loop; closing the screen ends the rest, so no result panel
    // shows and no second 100 is taken.
    iLost("");
    services_.scene.destroy(canvas_);
    menu_.showMenuPanel();
    menu_.setMenuEnabled(true);
    menu_.reset();
}

void MatchController::onApplicationQuit() {
    deleteOwnMatchRecord();
    iLost("");
    timers_.invoke(afterQuitDelayTimer_, 2.0);
}

void MatchController::afterQuitDelay() {
    if (!friendly() && canIWin_) {
        session_.coins = addCoins(session_.coins, -kCoinsPerMatch);
    }
    session_.isLookingForGame = false;
    session_.isInGame = false;
    writeOwnAccountRecord();
}

void MatchController::onApplicationFocus(bool hasFocus) {
    if (!hasFocus) {
        // The penalty is taken in advance and given back on a timely return.
        if (!friendly() && canIWin_ && session_.coins >= 1) {
            session_.coins = addCoins(session_.coins, -kCoinsPerMatch);
        }
        timeAfk_ = kPatience;
        session_.isOnline = false;
        writeOwnAccountRecord();
        didILeave_ = true;
        return;
    }
    if (!friendly() && didILeave_ && canIWin_ &&
        addCoins(session_.coins, kCoinsPerMatch) == startingCoins_ && session_.coins >= 1) {
        session_.coins = addCoins(session_.coins, kCoinsPerMatch);
    }
    timeAfk_ = kPatience;
    session_.isOnline = true;
    writeOwnAccountRecord();
    if (didILeave_) {
        context_.store.readGameUser(gameLink_, session_.username, guard([this](GameUser own) {
                                        if (own.iLostNow) {
                                            iLost("Offline for\ntoo long");
                                        }
                                    }));
    }
    didILeave_ = false;
}

void MatchController::onRematchClick() {
    playClick();
    session_.playAgain = true;
    session_.currentPieceId = -1;
    session_.finalMoveColumn = -1;
    session_.finalMoveRow = -1;
    writeOwnMatchRecord();
    setTextWithShadow(winOrLoseText_, winOrLoseShadowText_, "Waiting for\nenemy.");
    dots_ = 1;
    if (rematchButton_ != nullptr) {
        rematchButton_->setActive(false);
    }
    enemyWantsToRematch_ = false;
    timers_.invokeRepeating(checkEnemyRematchTimer_, 0.0, 1.0);
}

void MatchController::checkEnemyRematch() {
    if (enemyWantsToRematch_) {
        return;
    }
    static constexpr const char* kWaiting[] = {"Waiting for\nenemy.", "Waiting for\nenemy..",
                                               "Waiting for\nenemy..."};
    setTextWithShadow(winOrLoseText_, winOrLoseShadowText_, kWaiting[(dots_ - 1) % 3]);
    dots_ = dots_ % 3 + 1;
    context_.store.readGameUser(gameLink_, session_.enemyUsername, guard([this](GameUser enemy) {
                                    if (enemy.playAgain && !enemyWantsToRematch_) {
                                        enemyWantsToRematch_ = true;
                                        timers_.invoke(restartMatchTimer_, 2.0);
                                    }
                                }),
                                guard([this](ReadResult) {
                                    if (!enemyWantsToRematch_) {
                                        enemyDoesNotWantToPlay();
                                    }
                                }));
}

void MatchController::enemyDoesNotWantToPlay() {
    enemyWantsToRematch_ = true;
    setTextWithShadow(winOrLoseText_, winOrLoseShadowText_, "Enemy left!");
}

void MatchController::restartMatch() {
    // The same two players in the same game store: the sides follow from the names again.
    services_.scene.destroy(canvas_);
    if (MatchController* next = openMatchScreen(context_, menu_).value_or(nullptr)) {
        next->onResultShown = onResultShown;
        next->onRestarted = onRestarted;
        if (onRestarted) {
            onRestarted(*next);
        }
    }
}

}  // namespace kl
