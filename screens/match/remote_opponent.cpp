#include "screens/match/remote_opponent.h"

#include "rules/move_generation.h"
#include "screens/match/match.h"
#include "session/own_records.h"

namespace kl {

RemoteOpponent::RemoteOpponent(RecordStore& store, SessionState& session, Timers& timers, Log& log,
                               std::string mainLink)
    : store_(store), session_(session), timers_(timers), log_(log), mainLink_(std::move(mainLink)) {
    blockOverTimer_ = timers_.define([this] {
        blockOver_ = true;
        events_->ownClockMayRun();
        // A watched record comes only when it changes: the one that ended the opponent's
        // turn during the block is looked at again.
        if (enemyUser_ && !match().result() && !match().ownClockRunning()) {
            watchEnemyTurn(*enemyUser_);
        }
    });
    rematchPollTimer_ = timers_.define([this] { checkEnemyRematch(); });
}

void RemoteOpponent::writeOwnMatchRecord() {
    stepsSinceOwnWrite_ = 0;
    if (wonByAbsence_) {
        store_.write(gameLink_, session_.username, *wonByAbsence_);
        return;
    }
    GameUser own = ownMatchRecord(session_);
    own.writesOnChange = true;
    store_.write(gameLink_, session_.username, own);
}

void RemoteOpponent::deleteOwnMatchRecord() {
    // With one store for accounts and matches the own record is the account: keep it. A
    // win by absence stays marked for the opponent to read when it is back.
    if (gameLink_ != mainLink_ && !wonByAbsence_) {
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
    enemyWatch_ =
        store_.watchGameUser(gameLink_, session_.enemyUsername,
                             timers_.guard([this](GameUser record) { onEnemyRecord(record); }),
                             timers_.guard([this](ReadResult why) { onEnemyNoRecord(why); }));
    enemyAccountWatch_ =
        store_.watchUser(mainLink_, session_.enemyUsername,
                         timers_.guard([this](User account) { noteEnemyAccount(account); }));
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
    const bool watching = enemyWatch_.state() == WatchState::Watching;
    // A step counts against the patience when it brought no sign of life and the store is
    // known to answer: a live watch is taken at its word for a few quiet seconds, then only
    // answered reads count.
    stepCounts_ =
        !lifeSinceStep_ && (answeredSinceStep_ || (watching && quietSteps_ < kQuietBeforeReading));
    quietSteps_ = lifeSinceStep_ ? 0 : quietSteps_ + 1;
    answeredSinceStep_ = false;
    lifeSinceStep_ = false;
    if (!watching || quietSteps_ >= kQuietBeforeReading) {
        readEnemyRecord();
    }
}

void RemoteOpponent::readEnemyRecord() {
    store_.readGameUser(gameLink_, session_.enemyUsername,
                        timers_.guard([this](GameUser record) { onEnemyRecord(record); }),
                        timers_.guard([this](ReadResult why) { onEnemyNoRecord(why); }));
}

void RemoteOpponent::ownTurnStep(int secondsLeft) {
    timeAfk_ = kPatience;
    session_.isMyTurn = true;
    session_.roundTimer = secondsLeft;
    if (secondsLeft <= 0) {
        return;  // the turn passes: its end writes the records
    }
    // An opponent of the written protocol reads the clock and its patience from a write
    // every second; one that keeps the clock itself needs a write only now and then.
    if (!enemyWritesOnChange_ || ++stepsSinceOwnWrite_ >= kHeartbeatSteps) {
        writeOwnMatchRecord();
    }
    // The waiting opponent writes nothing: whether it is still there shows in its account.
    const bool accountWatched = enemyAccountWatch_.state() == WatchState::Watching;
    if (enemySeenOnline_ && !enemyOnline_ && (accountWatched || accountAnswered_)) {
        if (++enemyOfflineSteps_ >= kPatience) {
            enemyGone(true);
            return;
        }
    }
    accountAnswered_ = false;
    if (!accountWatched) {
        store_.readUser(mainLink_, session_.enemyUsername,
                        timers_.guard([this](User account) { noteEnemyAccount(account); }));
    }
}

void RemoteOpponent::waitingStep() {
    // An opponent that writes only now and then: its clock runs here between its writes.
    if (enemyWritesOnChange_ && !clockReadSinceStep_ && enemyClock_ && *enemyClock_ > 1) {
        enemyClock_ = *enemyClock_ - 1;
        enemyClockSeen_ = enemyClock_;
        events_->opponentClock(*enemyClock_);
    }
    clockReadSinceStep_ = false;
    if (stepCounts_) {
        timeAfk_ -= 1;
    }
    if (timeAfk_ <= kAbsenceWarningFrom && storeReachable_) {
        events_->opponentSilent(timeAfk_);
    }
    if (timeAfk_ <= 0) {
        enemyGone(true);
    }
}

void RemoteOpponent::enemyGone(bool writeBack) {
    if (!events_->opponentLeft()) {
        return;
    }
    // Kept and marked: an opponent that could not reach the store reads it on its return
    // and takes the loss rather than finding this side gone in turn.
    GameUser own = ownMatchRecord(session_);
    own.wonByAbsence = true;
    wonByAbsence_ = own;
    writeOwnMatchRecord();
    if (writeBack) {
        markEnemyLost();
    }
}

void RemoteOpponent::noteStore(bool answered) {
    if (answered) {
        answeredSinceStep_ = true;
    }
    if (answered == storeReachable_) {
        return;
    }
    storeReachable_ = answered;
    events_->connectionChanged(answered);
    if (answered && (!match().result() || wonByAbsence_)) {
        // What was written meanwhile may not have reached the store.
        writeOwnMatchRecord();
    }
}

void RemoteOpponent::onEnemyNoRecord(ReadResult why) {
    // A missing record is an answer without a sign of life; a failed read is no answer.
    noteStore(why == ReadResult::Missing);
}

void RemoteOpponent::onEnemyRecord(const GameUser& record) {
    noteStore(true);
    if (match().result()) {
        return;
    }
    if ((!enemyUser_ || record != *enemyUser_) && record != handOverCopy_) {
        lifeSinceStep_ = true;
        quietSteps_ = 0;
        if (timeAfk_ != kPatience) {
            timeAfk_ = kPatience;
            events_->opponentActive();
        }
    }
    if (record.enemyUsername == session_.username) {
        enemyNamedMe_ = true;
        if (record.wonByAbsence) {
            // The opponent took this side as gone: its result stands, this one follows it.
            events_->ownLossDeclared();
            return;
        }
        if (record.hasLeft) {
            // It knows it lost: nothing is written back to it.
            enemyGone(false);
            return;
        }
    } else if (enemyNamedMe_ && !record.enemyUsername.empty()) {
        // The opponent's record now belongs to a match with someone else: it has left this
        // one (its leave was missed, the store away or the record rewritten at once). Its
        // moves are not this match's, and nothing is written back into its new match.
        enemyGone(false);
        return;
    }
    if (record != handOverCopy_) {
        enemyWritesOnChange_ = record.writesOnChange;
    }
    applyEnemyRecord(record);
    if (!match().result() && !match().ownClockRunning()) {
        watchEnemyTurn(record);
    }
}

void RemoteOpponent::noteEnemyAccount(const User& account) {
    accountAnswered_ = true;
    enemyOnline_ = account.isOnline;
    // An account never seen online in this match may be an old record: it proves nothing.
    if (account.isOnline) {
        enemySeenOnline_ = true;
        enemyOfflineSteps_ = 0;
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
    if (record.iLostNow && enemyLossIsReal()) {
        events_->opponentLost();
    }
}

bool RemoteOpponent::enemyLossIsReal() const {
    // A loss is declared at the start of the own turn, when its side has no legal move.
    if (match().sideToMove() != match().opponentSide()) {
        return false;
    }
    BoardModel board = match().board();
    return !hasAnyLegalMove(board, match().opponentSide());
}

void RemoteOpponent::watchEnemyTurn(const GameUser& record) {
    if (match().result()) {
        return;
    }
    if (record.iLostNow && enemyLossIsReal()) {
        events_->opponentLost();
    }
    const bool ownCopy = record == handOverCopy_;
    if (handedOverOn_ && record != *handedOverOn_ && !ownCopy) {
        handedOverOn_.reset();
    }
    if (record.isMyTurn && !ownCopy) {
        enemyTurnSeen_ = true;
    }
    // The turn is the opponent's to hand over once its own turn has been seen since the own
    // hand-over, or, after the block, by a record other than the one that ended its last.
    const bool handedOver = !record.isMyTurn && (enemyTurnSeen_ || (blockOver_ && !handedOverOn_));
    if (!handedOver) {
        if (record.isMyTurn) {
            enemyClockSeen_ = record.RoundTimer;
            enemyClock_ = record.RoundTimer;
            clockReadSinceStep_ = true;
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
    enemyClock_.reset();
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
    enemyTurnSeen_ = false;
    timers_.invoke(blockOverTimer_, kHandOverBlock);
    writeOwnMatchRecord();
    handedOverOn_ = enemyUser_;
    // A device that keeps the clock itself needs no copy: it knows the record that ended
    // its last turn from the next one.
    if (enemyUser_ && !enemyWritesOnChange_) {
        // The opponent's record shows its turn until its own device writes again. Sent
        // once: arriving late, after that device's own hand-over, it would undo it.
        enemyUser_->isMyTurn = true;
        handOverCopy_ = enemyUser_;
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
    if (gameLink_ != mainLink_ && !wonByAbsence_ && !match().result()) {
        // Seen at once by a watching opponent, before the record goes.
        GameUser own = ownMatchRecord(session_);
        own.hasLeft = true;
        store_.write(gameLink_, session_.username, own);
    }
    deleteOwnMatchRecord();
}

void RemoteOpponent::leftToMenu() {
    // The menu's reset deletes the own match records: the mark goes back after it.
    if (wonByAbsence_) {
        store_.write(gameLink_, session_.username, *wonByAbsence_);
    }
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
