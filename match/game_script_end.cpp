// The end of a match: the result with its coins, leaving, quitting, staying away, and the
// rematch.

#include "accounts/register_login.h"
#include "lobby/connecting.h"
#include "match/game_script.h"
#include "match/match_screen.h"

namespace kl {

// Settles the match once. Clearing canIWin turns away any later result, so a win and a loss cannot
// both be counted, and setting testing makes SendAndRecieveMessage return at once. result_ must be
// filled here because showResult dereferences it two seconds later.
void GameScript::startResult(bool won, const std::string& message) {
    // Winning is enabled once, a while after the start; the first result takes it.
    if (!canIWin) {
        return;
    }
    canIWin = false;
    testing = true;
    result_ = Result{won, message};
    timers_.startSequence({{2.0, [this, won, message] { showResult(won, message); }}});
}

void GameScript::showResult(bool won, const std::string& message) {
    if (!friendly()) {
        RegisterLogin::Coins += won ? kCoinsPerMatch : -kCoinsPerMatch;
    }
    // A loss cannot leave a debt: at 100 coins a match, a balance of 60 becomes -40 and is raised
    // to 0. The account is written further down, so the stored balance already includes this.
    if (!won && RegisterLogin::Coins < 0) {
        RegisterLogin::Coins = 0;
    }
    if (WinOrLosePanel != nullptr) {
        WinOrLosePanel->setActive(true);
    }
    setTextWithShadow(WinOrLoseText, WinOrLoseShadowText,
                      (won ? "You Won\n" : "You Lost\n") + message);
    writeOwnAccountRecord();
    if (FinishRoundButton != nullptr) {
        FinishRoundButton->setActive(false);
    }
    // The message text decides this: a match ended by "Checkmate" offers a rematch, while one
    // ended by "Enemy left!" or "Offline for\ntoo long" does not.
    if (message.find("Checkmate") != std::string::npos && RematchButton != nullptr) {
        RematchButton->setActive(true);
    }
    if (onResultShown) {
        onResultShown(*result_);
    }
}

// Opens the question only; the match goes on until YesLeave. closeOpenPanel reads the same "Pop"
// flag to tell whether the question is showing.
void GameScript::OnQuitPressed() {
    playClick();
    if (LeaveConfirmationAnim != nullptr && LeaveConfirmationAnim->animator) {
        LeaveConfirmationAnim->animator->setBool("Pop", true);
        services_.scene.markChanged();
    }
}

void GameScript::NoLeave() {
    playClick();
    if (LeaveConfirmationAnim != nullptr) {
        if (LeaveConfirmationAnim->animator) {
            LeaveConfirmationAnim->animator->setBool("Pop", false);
        }
        LeaveConfirmationAnim->localScale = {0, 0, 0};
        services_.scene.markChanged();
    }
}

void GameScript::YesLeave() {
    playClick();
    deleteOwnMatchRecord();
    // The loss is charged here because closing the screen drops the delayed showResult that would
    // have charged it. It has to come before ILost, since the test needs canIWin, which a started
    // result clears.
    if (!friendly() && canIWin && RegisterLogin::Coins >= 1) {
        RegisterLogin::Coins -= kCoinsPerMatch;
    }
    // Its first step stops the loop; closing the screen ends the rest, so no result panel
    // shows and no second 100 is taken.
    ILost("");
    services_.scene.destroy(canvas_);
    menu_.showMenuPanel();
    menu_.setMenuEnabled(true);
    menu_.Reset();
}

void GameScript::onApplicationQuit() {
    deleteOwnMatchRecord();
    ILost("");
    timers_.invoke("AfterQuitDelay", 2.0);
}

void GameScript::AfterQuitDelay() {
    if (!friendly() && canIWin) {
        RegisterLogin::Coins -= kCoinsPerMatch;
    }
    Connecting::isLookingForGame = false;
    Connecting::isInGame = false;
    writeOwnAccountRecord();
}

void GameScript::onApplicationFocus(bool hasFocus) {
    if (!hasFocus) {
        // The penalty is taken in advance and given back on a timely return.
        if (!friendly() && canIWin && RegisterLogin::Coins >= 1) {
            RegisterLogin::Coins -= kCoinsPerMatch;
        }
        TimeAfk = kPatience;
        RegisterLogin::isOnline = false;
        // Stored immediately, so the charge and the offline state hold even if the player never
        // comes back.
        writeOwnAccountRecord();
        didILeave = true;
        return;
    }
    // The refund needs the exact balance the charge produced: starting with 500, leaving stores
    // 400, and 400 + 100 matches again. If no charge was made, the sum does not match and nothing
    // is given.
    if (!friendly() && didILeave && canIWin &&
        RegisterLogin::Coins + kCoinsPerMatch == startingCoins && RegisterLogin::Coins >= 1) {
        RegisterLogin::Coins += kCoinsPerMatch;
    }
    TimeAfk = kPatience;
    RegisterLogin::isOnline = true;
    writeOwnAccountRecord();
    // While this player was away, the opponent's waitingTick may have run out of patience and set
    // iLostNow in this player's record. Reading it back is how the absent side learns of its loss.
    if (didILeave) {
        context_.store.readGameUser(GameLink, Connecting::Username, guard([this](GameUser own) {
                                        if (own.iLostNow) {
                                            ILost("Offline for\ntoo long");
                                        }
                                    }));
    }
    didILeave = false;
}

void GameScript::OnRematchClick() {
    playClick();
    playAgain = true;
    // The finished match's last move is wiped before the record is written, so it is not sent
    // along with the wish to play again.
    Connecting::CurrentPieceId = -1;
    Connecting::FinalMoveColumn = -1;
    Connecting::FinalMoveRow = -1;
    writeOwnMatchRecord();
    setTextWithShadow(WinOrLoseText, WinOrLoseShadowText, "Waiting for\nenemy.");
    dots = 1;
    if (RematchButton != nullptr) {
        RematchButton->setActive(false);
    }
    // Must be false before the timer starts, or CheckEnemyRematch would return on its first call.
    enemyWantsToRematch = false;
    timers_.invokeRepeating("CheckEnemyRematch", 0.0, 1.0);
}

// Runs once a second, each time showing the next waiting text and asking for the opponent's
// record. Once enemyWantsToRematch is set, the remaining calls do nothing.
void GameScript::CheckEnemyRematch() {
    if (enemyWantsToRematch) {
        return;
    }
    static constexpr const char* kWaiting[] = {"Waiting for\nenemy.", "Waiting for\nenemy..",
                                               "Waiting for\nenemy..."};
    setTextWithShadow(WinOrLoseText, WinOrLoseShadowText, kWaiting[(dots - 1) % 3]);
    // Cycles 1, 2, 3, 1: at 3 the text with index 2 is shown, then 3 % 3 + 1 gives 1.
    dots = dots % 3 + 1;
    context_.store.readGameUser(GameLink, Connecting::enemyUsername, guard([this](GameUser enemy) {
                                    // Several reads can be under way together, so the flag is
                                    // tested again when an answer arrives; RestartMatch is then
                                    // scheduled only once.
                                    if (enemy.playAgain && !enemyWantsToRematch) {
                                        enemyWantsToRematch = true;
                                        timers_.invoke("RestartMatch", 2.0);
                                    }
                                }),
                                guard([this](ReadResult) {
                                    if (!enemyWantsToRematch) {
                                        EnemyDoesNotWantToPlay();
                                    }
                                }));
}

void GameScript::EnemyDoesNotWantToPlay() {
    // Here the flag only means that the question is settled: it stops the polling and makes late
    // answers ignored, though no rematch follows.
    enemyWantsToRematch = true;
    setTextWithShadow(WinOrLoseText, WinOrLoseShadowText, "Enemy left!");
}

void GameScript::RestartMatch() {
    // The same two players in the same game store: the sides follow from the names again.
    services_.scene.destroy(canvas_);
    if (GameScript* next = openMatchScreen(context_, menu_); next != nullptr) {
        // The new screen has its own controller, so the callbacks are carried over, and
        // onRestarted passes it on to whoever still holds the old one.
        next->onResultShown = onResultShown;
        next->onRestarted = onRestarted;
        if (onRestarted) {
            onRestarted(*next);
        }
    }
}

}  // namespace kl
