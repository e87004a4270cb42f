// The once-a-second loop: each step reads the opponent's match record and, in the own
// turn, counts down and writes the own record; while waiting it watches for the end of the
// opponent's turn and for an opponent who has gone.

#include <string>

#include "lobby/connecting.h"
#include "match/game_script.h"
#include "rules/move_generation.h"

namespace kl {

void GameScript::SendAndRecieveMessage() {
    if (testing) {
        return;
    }
    context_.store.readGameUser(GameLink, Connecting::enemyUsername,
                                guard([this](GameUser record) { ApplyEnemyRecord(record); }));
    const Side mine = mySide();
    if (isTurnOf(mine) && canSwitchTurn(mine)) {
        ownTurnTick();
    } else {
        waitingTick();
    }
}

void GameScript::ownTurnTick() {
    if (CheckText == nullptr || !CheckText->label || CheckText->label->text != "Check!") {
        setCheckText("");
    }
    TimeAfk = kPatience;
    lastEnemyTime = static_cast<int>(kTurnSeconds);
    Connecting::isMyTurn = true;
    MyRoundTimer -= 1;
    Connecting::RoundTimer = static_cast<int>(MyRoundTimer);
    setTimerText(std::to_string(Connecting::RoundTimer));
    if (Connecting::RoundTimer <= 0) {
        // The turn passes even when no move was made.
        FinishButton();
        return;
    }
    writeOwnMatchRecord();
}

void GameScript::waitingTick() {
    if (FinishRoundButton != nullptr && FinishRoundButton->activeSelf()) {
        FinishRoundButton->setActive(false);
    }
    MyRoundTimer = kTurnSeconds;
    context_.store.readGameUser(GameLink, Connecting::enemyUsername,
                                guard([this](GameUser record) { WatchEnemyTurn(record); }));
    // WatchEnemyTurn sets both from the same answer: while the opponent's timer stands
    // still (or no answer comes), patience runs down one a step.
    if (TimerText != nullptr && TimerText->label &&
        TimerText->label->text == std::to_string(lastEnemyTime)) {
        TimeAfk -= 1;
    }
    if (TimeAfk <= kAbsenceWarningFrom) {
        setCheckText("Enemy went offline " + std::to_string(static_cast<int>(TimeAfk)));
    }
    if (TimeAfk <= 0) {
        iWon("Enemy left!");
        if (enemyUser) {
            // The absent player finds its loss on its return.
            enemyUser->iLostNow = true;
            context_.store.write(GameLink, Connecting::enemyUsername, *enemyUser);
        }
    }
}

void GameScript::ApplyEnemyRecord(const GameUser& record) {
    if (enemyCurrentMessage != record.currentMessage) {
        EnemyNewMessage(record.currentMessage);
    }
    enemyUser = record;
    const Side enemy = opponent(mySide());
    const Piece* piece = board.piece(enemy, record.CurrentPieceId);
    if (piece == nullptr) {
        return;
    }
    currentPiece(enemy) = record.CurrentPieceId;
    if (record.FinalMoveRow != -1 && record.FinalMoveColumn != -1 &&
        (piece->record.CurrentRow != record.FinalMoveRow ||
         piece->record.CurrentColumn != record.FinalMoveColumn)) {
        executeOnBoard(enemy, record.FinalMoveRow, record.FinalMoveColumn);
    }
    if (record.iLostNow) {
        iWon("Checkmate");
    }
}

void GameScript::WatchEnemyTurn(const GameUser& record) {
    if (record.iLostNow) {
        iWon("Checkmate");
    }
    const Side mine = mySide();
    if (record.isMyTurn || !canSwitchTurn(mine)) {
        lastEnemyTime = record.RoundTimer;
        const std::string shown = std::to_string(record.RoundTimer);
        if (TimerText == nullptr || !TimerText->label || TimerText->label->text != shown) {
            TimeAfk = kPatience;
            setCheckText("");
        }
        setTimerText(shown);
        return;
    }
    // A late answer (sent before the own turn began) must not start the running turn again.
    if (isTurnOf(mine)) {
        return;
    }
    beginOwnTurn();
}

void GameScript::beginOwnTurn() {
    const Side mine = mySide();
    canMoveAPiece(mine) = true;
    setTurnTo(mine);
    setTurnLine("Your Turn", kYourTurnColour);
    isInCheck = isp1 ? isP1StillInCheck(false, -1, -1) : isP2StillInCheck(false, -1, -1);
    if (isInCheck) {
        setCheckText("Check!");
    }
    const bool canMove = probeForLegalMove();
    hideAllMarkers();
    Connecting::CurrentPieceId = -1;
    Connecting::FinalMoveColumn = -1;
    Connecting::FinalMoveRow = -1;
    Connecting::isMyTurn = true;
    if (!canMove) {
        // No stalemate here: a side without a legal move has lost, in check or not.
        iLostNow = true;
        ILost("Checkmate");
    }
    writeOwnMatchRecord();
}

// Whether any piece of the own side has a legal move. The rules answer it directly; what
// a probe that clicks every piece would leave behind is left the same way: the selection
// published as none, no marker shown, one click as the first piece is picked up.
bool GameScript::probeForLegalMove() {
    const Side mine = mySide();
    bool anyPiece = false;
    for (const Piece& piece : board.pieces(mine)) {
        anyPiece = anyPiece || piece.imageEnabled;
    }
    if (anyPiece) {
        playClick();
    }
    return hasAnyLegalMove(board, mine);
}

}  // namespace kl
