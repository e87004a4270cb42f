// The end of a match: the result with its coins, leaving, quitting, staying away, and the
// rematch.

#include "screens/match/match_controller.h"
#include "screens/match/match_screen.h"
#include "session/coins.h"
#include "session/own_records.h"

namespace kl {

void MatchController::startResult(bool won, const std::string& message) {
    // Winning is enabled once, a while after the start; the first result takes it.
    if (!canIWin) {
        return;
    }
    canIWin = false;
    testing = true;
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
    if (winOrLosePanel != nullptr) {
        winOrLosePanel->setActive(true);
    }
    setTextWithShadow(winOrLoseText, winOrLoseShadowText,
                      (won ? "You Won\n" : "You Lost\n") + message);
    writeOwnAccountRecord();
    if (finishRoundButton != nullptr) {
        finishRoundButton->setActive(false);
    }
    if (message.find("Checkmate") != std::string::npos && rematchButton != nullptr) {
        rematchButton->setActive(true);
    }
    if (onResultShown) {
        onResultShown(*result_);
    }
}

void MatchController::onQuitPressed() {
    playClick();
    if (leaveConfirmationAnim != nullptr && leaveConfirmationAnim->animator) {
        leaveConfirmationAnim->animator->setBool("Pop", true);
        services_.scene.markChanged();
    }
}

void MatchController::noLeave() {
    playClick();
    if (leaveConfirmationAnim != nullptr) {
        if (leaveConfirmationAnim->animator) {
            leaveConfirmationAnim->animator->setBool("Pop", false);
        }
        leaveConfirmationAnim->localScale = {0, 0, 0};
        services_.scene.markChanged();
    }
}

void MatchController::yesLeave() {
    playClick();
    deleteOwnMatchRecord();
    if (!friendly() && canIWin && session_.coins >= 1) {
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
    timers_.invoke("AfterQuitDelay", 2.0);
}

void MatchController::afterQuitDelay() {
    if (!friendly() && canIWin) {
        session_.coins = addCoins(session_.coins, -kCoinsPerMatch);
    }
    session_.isLookingForGame = false;
    session_.isInGame = false;
    writeOwnAccountRecord();
}

void MatchController::onApplicationFocus(bool hasFocus) {
    if (!hasFocus) {
        // The penalty is taken in advance and given back on a timely return.
        if (!friendly() && canIWin && session_.coins >= 1) {
            session_.coins = addCoins(session_.coins, -kCoinsPerMatch);
        }
        timeAfk = kPatience;
        session_.isOnline = false;
        writeOwnAccountRecord();
        didILeave = true;
        return;
    }
    if (!friendly() && didILeave && canIWin &&
        addCoins(session_.coins, kCoinsPerMatch) == startingCoins && session_.coins >= 1) {
        session_.coins = addCoins(session_.coins, kCoinsPerMatch);
    }
    timeAfk = kPatience;
    session_.isOnline = true;
    writeOwnAccountRecord();
    if (didILeave) {
        context_.store.readGameUser(gameLink, session_.username, guard([this](GameUser own) {
                                        if (own.iLostNow) {
                                            iLost("Offline for\ntoo long");
                                        }
                                    }));
    }
    didILeave = false;
}

void MatchController::onRematchClick() {
    playClick();
    session_.playAgain = true;
    session_.currentPieceId = -1;
    session_.finalMoveColumn = -1;
    session_.finalMoveRow = -1;
    writeOwnMatchRecord();
    setTextWithShadow(winOrLoseText, winOrLoseShadowText, "Waiting for\nenemy.");
    dots = 1;
    if (rematchButton != nullptr) {
        rematchButton->setActive(false);
    }
    enemyWantsToRematch = false;
    timers_.invokeRepeating("CheckEnemyRematch", 0.0, 1.0);
}

void MatchController::checkEnemyRematch() {
    if (enemyWantsToRematch) {
        return;
    }
    static constexpr const char* kWaiting[] = {"Waiting for\nenemy.", "Waiting for\nenemy..",
                                               "Waiting for\nenemy..."};
    setTextWithShadow(winOrLoseText, winOrLoseShadowText, kWaiting[(dots - 1) % 3]);
    dots = dots % 3 + 1;
    context_.store.readGameUser(gameLink, session_.enemyUsername, guard([this](GameUser enemy) {
                                    if (enemy.playAgain && !enemyWantsToRematch) {
                                        enemyWantsToRematch = true;
                                        timers_.invoke("RestartMatch", 2.0);
                                    }
                                }),
                                guard([this](ReadResult) {
                                    if (!enemyWantsToRematch) {
                                        enemyDoesNotWantToPlay();
                                    }
                                }));
}

void MatchController::enemyDoesNotWantToPlay() {
    enemyWantsToRematch = true;
    setTextWithShadow(winOrLoseText, winOrLoseShadowText, "Enemy left!");
}

void MatchController::restartMatch() {
    // The same two players in the same game store: the sides follow from the names again.
    services_.scene.destroy(canvas_);
    if (MatchController* next = openMatchScreen(context_, menu_); next != nullptr) {
        next->onResultShown = onResultShown;
        next->onRestarted = onRestarted;
        if (onRestarted) {
            onRestarted(*next);
        }
    }
}

}  // namespace kl
