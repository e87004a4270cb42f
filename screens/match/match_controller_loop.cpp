// The once-a-second loop: each step reads the opponent's match record and, in the own
// turn, counts down and writes the own record; while waiting it watches for the end of the
// opponent's turn and for an opponent who has gone.

#include <string>

#include "rules/check_test.h"
#include "rules/move_generation.h"
#include "screens/match/match_controller.h"
#include "session/own_records.h"
#include "session/player_notices.h"

namespace kl {

void MatchController::syncTick() {
    if (result_) {
        return;
    }
    context_.store.readGameUser(gameLink_, session_.enemyUsername, guard([this](GameUser record) {
                                    enemyMissingReads_ = 0;
                                    applyEnemyRecord(record);
                                }),
                                guard([this](ReadResult why) { noteEnemyRecordMissing(why); }));
    const Side mine = mySide();
    if (isTurnOf(mine) && sideOf(mine).canSwitchTurn()) {
        ownTurnTick();
    } else {
        waitingTick();
    }
}

void MatchController::ownTurnTick() {
    if (checkText_ == nullptr || !checkText_->label || checkText_->label->text != "Check!") {
        setCheckText("");
    }
    timeAfk_ = kPatience;
    lastEnemyTime_ = static_cast<int>(kTurnSeconds);
    session_.isMyTurn = true;
    myRoundTimer_ -= 1;
    session_.roundTimer = static_cast<int>(myRoundTimer_);
    showClock(session_.roundTimer);
    if (session_.roundTimer <= 0) {
        // The turn passes even when no move was made.
        showTimeUp();
        finishButton();
        return;
    }
    writeOwnMatchRecord();
    // The waiting opponent writes nothing: whether it is still there shows in its account.
    context_.store.readUser(mainLink_, session_.enemyUsername,
                            guard([this](User account) { noteEnemyAccount(account); }));
}

void MatchController::noteEnemyRecordMissing(ReadResult why) {
    // Only a record seen in this match and then gone is a leaver's (a failed read proves
    // nothing, and the opponent's device may not have written its first record yet).
    if (why != ReadResult::Missing || !enemyUser_ || result_) {
        return;
    }
    if (++enemyMissingReads_ >= kMissingReadsToLeave) {
        // It deleted its own record on leaving: nothing is written back to it.
        enemyLeft(false);
    }
}

void MatchController::noteEnemyAccount(const User& account) {
    if (result_ || !isTurnOf(mySide())) {
        return;
    }
    // An account never seen online in this match may be an old record: it proves nothing.
    if (account.isOnline) {
        enemySeenOnline_ = true;
        enemyOfflineSteps_ = 0;
        return;
    }
    // The same patience as the waiting side gives a silent opponent.
    if (enemySeenOnline_ && ++enemyOfflineSteps_ >= static_cast<int>(kPatience)) {
        enemyLeft(true);
    }
}

void MatchController::enemyLeft(bool markLoss) {
    if (!canIWin_) {
        return;
    }
    iWon("Enemy left!");
    if (markLoss) {
        markEnemyLost();
    }
}

void MatchController::markEnemyLost() {
    if (enemyUser_) {
        // The absent player finds its loss on its return.
        enemyUser_->iLostNow = true;
        context_.store.write(gameLink_, session_.enemyUsername, *enemyUser_);
    }
}

void MatchController::waitingTick() {
    if (finishRoundButton_ != nullptr && finishRoundButton_->activeSelf()) {
        finishRoundButton_->setActive(false);
    }
    myRoundTimer_ = kTurnSeconds;
    context_.store.readGameUser(gameLink_, session_.enemyUsername,
                                guard([this](GameUser record) { watchEnemyTurn(record); }));
    // watchEnemyTurn sets both from the same answer: while the opponent's timer stands
    // still (or no answer comes), patience runs down one a step.
    if (timerText_ != nullptr && timerText_->label &&
        timerText_->label->text == std::to_string(lastEnemyTime_)) {
        timeAfk_ -= 1;
    }
    if (timeAfk_ <= kAbsenceWarningFrom) {
        setCheckText("Enemy went offline " + std::to_string(static_cast<int>(timeAfk_)));
    }
    if (timeAfk_ <= 0) {
        iWon("Enemy left!");
        markEnemyLost();
    }
}

void MatchController::applyEnemyRecord(const GameUser& record) {
    // A record asking for a rematch is the one of the match before (a running match asks
    // for none): its phrase is old news.
    if (enemyCurrentMessage_ != record.currentMessage && !record.playAgain) {
        enemyNewMessage(record.currentMessage);
    }
    enemyUser_ = record;
    if (board_.piece(opponent(mySide()), record.CurrentPieceId) == nullptr) {
        return;
    }
    applyEnemyMove(record);
    if (record.iLostNow) {
        iWon("Checkmate");
    }
}

void MatchController::watchEnemyTurn(const GameUser& record) {
    if (result_) {
        return;
    }
    if (record.iLostNow) {
        iWon("Checkmate");
    }
    const Side mine = mySide();
    if (handedOverOn_ && record != *handedOverOn_) {
        handedOverOn_.reset();
    }
    if (record.isMyTurn || !sideOf(mine).canSwitchTurn() || handedOverOn_) {
        lastEnemyTime_ = record.RoundTimer;
        if (record.isMyTurn) {
            enemyClockSeen_ = record.RoundTimer;
        }
        const std::string shown = std::to_string(record.RoundTimer);
        if (timerText_ == nullptr || !timerText_->label || timerText_->label->text != shown) {
            timeAfk_ = kPatience;
            setCheckText("");
        }
        showClock(record.RoundTimer);
        return;
    }
    // A late answer (sent before the own turn began) must not start the running turn again.
    if (isTurnOf(mine)) {
        return;
    }
    // The move may first arrive with the hand-over (its own write was lost or replaced); a
    // move the rules refuse keeps the turn with the opponent.
    if (!applyEnemyMove(record)) {
        return;
    }
    beginOwnTurn();
}

bool MatchController::applyEnemyMove(const GameUser& record) {
    const Side enemy = opponent(mySide());
    const Piece* piece = board_.piece(enemy, record.CurrentPieceId);
    if (piece == nullptr) {
        return true;
    }
    sideOf(enemy).setCurrentPiece(record.CurrentPieceId);
    const int row = record.FinalMoveRow;
    const int column = record.FinalMoveColumn;
    if (row == -1 || column == -1 ||
        (piece->record.CurrentRow == row && piece->record.CurrentColumn == column)) {
        return true;
    }
    // The last moved piece may have been captured since: execution only clears the
    // highlights.
    bool legal = !piece->imageEnabled;
    if (!legal && isTurnOf(enemy)) {
        for (const SquareCode& target : legalTargets(board_, enemy, record.CurrentPieceId)) {
            legal = legal || (target.row() == row && target.column() == column);
        }
    }
    if (!legal) {
        const std::array<int, 3> move{record.CurrentPieceId, row, column};
        if (refusedMove_ != move) {
            refusedMove_ = move;
            services_.log.write("ignored the opponent's move of piece " + std::to_string(move[0]) +
                                " to row " + std::to_string(row) + ", column " +
                                std::to_string(column) + ": the rules do not allow it here");
        }
        return false;
    }
    onBoardImageClick(enemy, row, column);
    return true;
}

void MatchController::beginOwnTurn() {
    const Side mine = mySide();
    sideOf(mine).setCanMoveAPiece(true);
    setTurnTo(mine);
    setTurnLine("Your Turn", kYourTurnColour);
    // The opponent's clock was last seen at its end: its turn ran out rather than being
    // handed over (a read a second late may have missed the last second).
    if (enemyClockSeen_ && *enemyClockSeen_ <= 2) {
        showTimeUp();
    }
    enemyClockSeen_.reset();
    showClock(static_cast<int>(kTurnSeconds));
    enemyOfflineSteps_ = 0;
    isInCheck_ = isKingAttacked(board_, mine);
    if (isInCheck_) {
        setCheckText("Check!");
    }
    const bool canMove = probeForLegalMove();
    hideAllMarkers();
    session_.currentPieceId = -1;
    session_.finalMoveColumn = -1;
    session_.finalMoveRow = -1;
    session_.isMyTurn = true;
    if (!canMove) {
        // No stalemate here: a side without a legal move has lost, in check or not.
        session_.iLostNow = true;
        iLost("Checkmate");
    } else {
        notifyPlayer(services_, notice_texts::YourTurn);
    }
    writeOwnMatchRecord();
}

// Whether any piece of the own side has a legal move. The rules answer it directly; what
// a probe that clicks every piece would leave behind is left the same way: the selection
// published as none, no marker shown, one click as the first piece is picked up.
bool MatchController::probeForLegalMove() {
    const Side mine = mySide();
    bool anyPiece = false;
    for (const Piece& piece : board_.pieces(mine)) {
        anyPiece = anyPiece || piece.imageEnabled;
    }
    if (anyPiece) {
        playClick();
    }
    return hasAnyLegalMove(board_, mine);
}

}  // namespace kl
