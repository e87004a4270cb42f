// The end of a match: the result with its coins, leaving, quitting, staying away, and the
// rematch.

#include "screens/match/match_controller.h"
#include "screens/match/match_screen.h"
#include "session/coins.h"
#include "session/own_records.h"

namespace kl {

void MatchController::startResult(bool won, const std::string& message) {
    // Winning is enabled once, a while after the start; the first result takes it.
    if (!canIWin_) {
        return;
    }
    canIWin_ = false;
    result_ = Result{won, message};
    timers_.startSequence({{2.0, [this, won, message] { showResult(won, message); }}});
}

void MatchController::showResult(bool won, const std::string& message) {
    if (!friendly()) {
        session_.coins = addCoins(session_.coins, won ? kCoinsPerMatch : -kCoinsPerMatch);
    }
    if (!won && session_.coins < 0) {
        session_.coins = 0;
    }
    if (winOrLosePanel_ != nullptr) {
        winOrLosePanel_->setActive(true);
    }
    setTextWithShadow(winOrLoseText_, winOrLoseShadowText_,
                      (won ? "You Won\n" : "You Lost\n") + message);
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
