#include "screens/match/remote_opponent.h"

#include "screens/match/match.h"
#include "session/own_records.h"

namespace kl {

RemoteOpponent::RemoteOpponent(RecordStore& store, SessionState& session, Timers& timers, Log& log,
                               std::string mainLink)
    : store_(store), session_(session), timers_(timers), log_(log), mainLink_(std::move(mainLink)) {
    blockOverTimer_ = timers_.define([this] {
        blockOver_ = true;
        events_->ownClockMayRun();
    });
    rematchPollTimer_ = timers_.define([this] { checkEnemyRematch(); });
}

void RemoteOpponent::writeOwnMatchRecord() {
    store_.write(gameLink_, session_.username, ownMatchRecord(session_));
}

void RemoteOpponent::deleteOwnMatchRecord() {
    // With one store for accounts and matches the own record is the account: keep it.
    if (gameLink_ != mainLink_) {
        store_.remove(gameLink_, session_.username);
    }
}

void RemoteOpponent::prepare(OpponentEvents& events) {
    events_ = &events;
    timeAfk_ = kPatience;
    session_.playAgain = false;
    session_.currentMessage.clear();
    enemyCurrentMessage_.clear();
    session_.iLostNow = false;
    session_.currentPieceId = -1;
    session_.finalMoveRow = -1;
    session_.finalMoveColumn = -1;
    gameLink_ = session_.currentGameLink.value_or("");
    // The own record left from an earlier match in this game store.
    deleteOwnMatchRecord();
}

void RemoteOpponent::begin() {
    if (match().mySide() == Side::One) {
        session_.isMyTurn = true;
        writeOwnMatchRecord();
        timers_.invoke(blockOverTimer_, 2.0);
    } else {
        // Side 2 has already handed its first turn over (its first record says so).
        timers_.invoke(blockOverTimer_, 5.0);
    }
}

void RemoteOpponent::stepBegins() {
    store_.readGameUser(gameLink_, session_.enemyUsername, timers_.guard([this](GameUser record) {
        enemyMissingReads_ = 0;
        applyEnemyRecord(record);
    }),
                        timers_.guard([this](ReadResult why) { noteEnemyRecordMissing(why); }));
}

void RemoteOpponent::ownTurnStep(int secondsLeft) {
    timeAfk_ = kPatience;
    lastEnemyTime_ = Match::kTurnSeconds;
    session_.isMyTurn = true;
    session_.roundTimer = secondsLeft;
    if (secondsLeft <= 0) {
        return;  // the turn passes: its end writes the records
    }
    writeOwnMatchRecord();
    // The waiting opponent writes nothing: whether it is still there shows in its account.
    store_.readUser(mainLink_, session_.enemyUsername,
                    timers_.guard([this](User account) { noteEnemyAccount(account); }));
}

void RemoteOpponent::waitingStep() {
    store_.readGameUser(gameLink_, session_.enemyUsername,
                        timers_.guard([this](GameUser record) { watchEnemyTurn(record); }));
    // watchEnemyTurn sets both from the same answer: while the opponent's clock stands
    // still (or no answer comes), patience runs down one a step.
    if (match().clock() == lastEnemyTime_) {
        timeAfk_ -= 1;
    }
    if (timeAfk_ <= kAbsenceWarningFrom) {
        events_->opponentSilent(timeAfk_);
    }
    if (timeAfk_ <= 0 && events_->opponentLeft()) {
        markEnemyLost();
    }
}

void RemoteOpponent::noteEnemyRecordMissing(ReadResult why) {
    // Only a record seen in this match and then gone is a leaver's (a failed read proves
    // nothing, and the opponent's device may not have written its first record yet).
    if (why != ReadResult::Missing || !enemyUser_ || match().result()) {
        return;
    }
    if (++enemyMissingReads_ >= kMissingReadsToLeave) {
        // It deleted its own record on leaving: nothing is written back to it.
        events_->opponentLeft();
    }
}

void RemoteOpponent::noteEnemyAccount(const User& account) {
    if (match().result() || !match().isOwnTurn()) {
        return;
    }
    // An account never seen online in this match may be an old record: it proves nothing.
    if (account.isOnline) {
        enemySeenOnline_ = true;
        enemyOfflineSteps_ = 0;
        return;
    }
    // The same patience as the waiting side gives a silent opponent.
    if (enemySeenOnline_ && ++enemyOfflineSteps_ >= kPatience && events_->opponentLeft()) {
        markEnemyLost();
    }
}

void RemoteOpponent::markEnemyLost() {
    if (enemyUser_) {
        // The absent player finds its loss on its return.
        enemyUser_->iLostNow = true;
        store_.write(gameLink_, session_.enemyUsername, *enemyUser_);
    }
}

void RemoteOpponent::applyEnemyRecord(const GameUser& record) {
    // A record asking for a rematch is the one of the match before (a running match asks
    // for none): its phrase is old news.
    if (enemyCurrentMessage_ != record.currentMessage && !record.playAgain) {
        enemyCurrentMessage_ = record.currentMessage;
        events_->opponentPhrase(record.currentMessage);
    }
    enemyUser_ = record;
    if (match().board().piece(match().opponentSide(), record.CurrentPieceId) == nullptr) {
        return;
    }
    deliverMove(record);
    if (record.iLostNow) {
        events_->opponentLost();
    }
}

void RemoteOpponent::watchEnemyTurn(const GameUser& record) {
    if (match().result()) {
        return;
    }
    if (record.iLostNow) {
        events_->opponentLost();
    }
    if (handedOverOn_ && record != *handedOverOn_) {
        handedOverOn_.reset();
    }
    if (record.isMyTurn || !blockOver_ || handedOverOn_) {
        lastEnemyTime_ = record.RoundTimer;
        if (record.isMyTurn) {
            enemyClockSeen_ = record.RoundTimer;
        }
        if (match().clock() != record.RoundTimer) {
            timeAfk_ = kPatience;
            events_->opponentActive();
        }
        events_->opponentClock(record.RoundTimer);
        return;
    }
    // A late answer (sent before the own turn began) must not start the running turn again.
    if (match().isOwnTurn()) {
        return;
    }
    // The move may first arrive with the hand-over (its own write was lost or replaced); a
    // move the rules refuse keeps the turn with the opponent.
    if (!deliverMove(record)) {
        return;
    }
    // The opponent's clock was last seen at its end: its turn ran out rather than being
    // handed over (a read a second late may have missed the last second).
    if (enemyClockSeen_ && *enemyClockSeen_ <= 2) {
        events_->opponentTimeRanOut();
    }
    enemyClockSeen_.reset();
    enemyOfflineSteps_ = 0;
    events_->opponentHandedOver();
}

bool RemoteOpponent::deliverMove(const GameUser& record) {
    const Side enemy = match().opponentSide();
    const Piece* piece = match().board().piece(enemy, record.CurrentPieceId);
    const int row = record.FinalMoveRow;
    const int column = record.FinalMoveColumn;
    if (piece == nullptr || row == -1 || column == -1 ||
        (piece->record.CurrentRow == row && piece->record.CurrentColumn == column)) {
        return true;
    }
    // The last moved piece may have been taken since.
    if (!piece->imageEnabled) {
        events_->opponentMoveOutdated();
        return true;
    }
    const auto move = moveOf(match().board(), enemy, record.CurrentPieceId, row, column);
    if (move && events_->opponentMoved(*move)) {
        return true;
    }
    const std::array<int, 3> refused{record.CurrentPieceId, row, column};
    if (refusedMove_ != refused) {
        refusedMove_ = refused;
        log_.write("ignored the opponent's move of piece " + std::to_string(refused[0]) +
                   " to row " + std::to_string(row) + ", column " + std::to_string(column) +
                   ": the rules do not allow it here");
    }
    return false;
}

void RemoteOpponent::ownSelected(int pieceId) {
    session_.currentPieceId = pieceId;
    session_.finalMoveColumn = -1;
    session_.finalMoveRow = -1;
}

void RemoteOpponent::ownMoved(const Move& move) {
    session_.finalMoveRow = move.to.row();
    session_.finalMoveColumn = move.to.column();
    // The opponent sees the move at its next read, not a tick later.
    writeOwnMatchRecord();
}

void RemoteOpponent::ownTurnEnded() {
    session_.roundTimer = Match::kTurnSeconds;
    enemyClockSeen_.reset();
    session_.isMyTurn = false;
    blockOver_ = false;
    timers_.invoke(blockOverTimer_, kHandOverBlock);
    writeOwnMatchRecord();
    handedOverOn_ = enemyUser_;
    if (enemyUser_) {
        // The opponent's record shows its turn until its own device writes again. Sent
        // once: arriving late, after that device's own hand-over, it would undo it.
        enemyUser_->isMyTurn = true;
        store_.writeOnce(gameLink_, session_.enemyUsername, *enemyUser_);
    }
}

void RemoteOpponent::ownTurnBegan(bool lost) {
    session_.currentPieceId = -1;
    session_.finalMoveColumn = -1;
    session_.finalMoveRow = -1;
    session_.isMyTurn = true;
    if (lost) {
        session_.iLostNow = true;
    }
    writeOwnMatchRecord();
}

void RemoteOpponent::ownPhrase(const std::string& phrase) {
    session_.currentMessage = phrase;
    // Written at once, whoever has the turn.
    writeOwnMatchRecord();
}

void RemoteOpponent::askRematch() {
    session_.playAgain = true;
    session_.currentPieceId = -1;
    session_.finalMoveColumn = -1;
    session_.finalMoveRow = -1;
    writeOwnMatchRecord();
    rematchSettled_ = false;
    timers_.invokeRepeating(rematchPollTimer_, 0.0, 1.0);
}

void RemoteOpponent::checkEnemyRematch() {
    if (rematchSettled_) {
        return;
    }
    events_->rematchWaiting();
    store_.readGameUser(gameLink_, session_.enemyUsername, timers_.guard([this](GameUser enemy) {
        if (enemy.playAgain && !rematchSettled_) {
            rematchSettled_ = true;
            events_->rematchAgreed();
        }
    }),
                        timers_.guard([this](ReadResult) {
                            if (!rematchSettled_) {
                                rematchSettled_ = true;
                                events_->rematchRefused();
                            }
                        }));
}

void RemoteOpponent::leaving() {
    deleteOwnMatchRecord();
}

void RemoteOpponent::ownFocus(bool hasFocus, bool wasAway) {
    timeAfk_ = kPatience;
    if (hasFocus && wasAway) {
        store_.readGameUser(gameLink_, session_.username, timers_.guard([this](GameUser own) {
            if (own.iLostNow) {
                events_->ownLossDeclared();
            }
        }));
    }
}

}  // namespace kl
