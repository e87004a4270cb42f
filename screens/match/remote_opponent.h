#pragma once
// The opponent on another device, reached through the two match records in the game store:
// its record is watched where the store streams, and read once a second where it does not
// (its moves, the end of its turn, its clock, its phrase, its loss); a watched value and a
// read one take the same path. The own record, always made from the session state, carries
// the own side's doings.
//
// Patience with a silent opponent counts seconds without a sign of life (a change of its
// record) in which the store answered: while this device cannot reach the store nobody is
// taken as gone. A live stream that stays quiet proves nothing about the store, so after a
// few quiet seconds the record is read once a second as well. A missing record is an
// answer without life; a failed read is no answer. The opponent's loss is believed only when
// the rules agree (its turn, no legal move). A win by absence is marked in the own record,
// which is kept, and a device that reads that mark about itself takes the loss.

#include <array>
#include <optional>
#include <string>

#include "platform/log.h"
#include "platform/timers.h"
#include "records/game_user.h"
#include "records/read_result.h"
#include "records/record_store.h"
#include "records/user.h"
#include "screens/match/opponent.h"
#include "session/session_state.h"

namespace kl {

class RemoteOpponent final : public Opponent {
  public:
    // Patience with a silent opponent, in loop steps, and the step from which it is warned of.
    static constexpr int kPatience = 25;
    static constexpr int kAbsenceWarningFrom = 19;
    // After handing the turn over, the device does not take it back for this long.
    static constexpr double kHandOverBlock = 3.0;
    // Quiet seconds of a live watch after which the record is read once a second as well.
    static constexpr int kQuietBeforeReading = 5;
    // Against an opponent that keeps the clock itself, the own turn is written at every
    // change and at least this many seconds apart, a sign of life inside its warning.
    static constexpr int kHeartbeatSteps = 4;

    // `timers` are the match screen's; the accounts are in `mainLink`'s store.
    RemoteOpponent(RecordStore& store, SessionState& session, Timers& timers, Log& log,
                   std::string mainLink);

    void prepare(OpponentEvents& events) override;
    void begin() override;
    void stepBegins() override;
    void ownTurnStep(int secondsLeft) override;
    void waitingStep() override;
    void ownSelected(int pieceId) override;
    void ownMoved(const Move& move) override;
    void ownTurnEnded() override;
    void ownTurnBegan(bool lost) override;
    void ownPhrase(const std::string& phrase) override;
    void askRematch() override;
    void leaving() override;
    void ownFocus(bool hasFocus, bool wasAway) override;
    void leftToMenu() override;

    // The game store of this match.
    const std::string& gameLink() const { return gameLink_; }

  private:
    const Match& match() const { return events_->match(); }
    // Every record of the opponent, read or watched, comes here.
    void onEnemyRecord(const GameUser& record);
    void onEnemyNoRecord(ReadResult why);
    // The store answered (true) or a read failed (false).
    void noteStore(bool answered);
    void readEnemyRecord();
    void applyEnemyRecord(const GameUser& record);
    void watchEnemyTurn(const GameUser& record);
    // The opponent's record says it lost, and the rules agree.
    bool enemyLossIsReal() const;
    // Patience ran out: the win, marked where the opponent will read it.
    // `writeBack`: the opponent's record is marked lost for it to find (not a leaver's).
    void enemyGone(bool writeBack);
    // False when the rules refuse the move the opponent's record carries.
    bool deliverMove(const GameUser& record);
    void noteEnemyAccount(const User& account);
    void markEnemyLost();
    void checkEnemyRematch();
    void writeOwnMatchRecord();
    void deleteOwnMatchRecord();

    RecordStore& store_;
    SessionState& session_;
    Timers& timers_;
    Log& log_;
    std::string mainLink_;
    std::string gameLink_;
    OpponentEvents* events_ = nullptr;

    TimerHandle blockOverTimer_;
    TimerHandle rematchPollTimer_;
    // The own hand-over block is over: the turn may be taken when the opponent ends its own.
    bool blockOver_ = false;
    int timeAfk_ = kPatience;
    // The last read copy of the opponent's record.
    std::optional<GameUser> enemyUser_;
    // The opponent's record as last read before the own hand-over: until a different one
    // is read, the turn is not taken back (that record ended the opponent's last turn).
    std::optional<GameUser> handedOverOn_;
    // The copy of the opponent's record this device wrote at its hand-over: read back, it
    // is neither the opponent's sign of life nor its next record.
    std::optional<GameUser> handOverCopy_;
    // The opponent's clock as last read during its turn; none until read in this wait.
    std::optional<int> enemyClockSeen_;
    std::string enemyCurrentMessage_;
    // The opponent's move last refused, logged once.
    std::optional<std::array<int, 3>> refusedMove_;
    RecordWatch enemyWatch_;
    RecordWatch enemyAccountWatch_;
    bool enemyOnline_ = true;
    bool accountAnswered_ = false;
    // The opponent's device keeps the clock itself and writes only now and then (its
    // record says so): the own turn is written so too, and its clock runs here between.
    bool enemyWritesOnChange_ = false;
    std::optional<int> enemyClock_;
    bool clockReadSinceStep_ = false;
    int stepsSinceOwnWrite_ = 0;
    // A record of the opponent's turn seen since the own hand-over.
    bool enemyTurnSeen_ = false;
    bool storeReachable_ = true;
    // Since the last step: the store answered; the opponent showed a sign of life.
    bool answeredSinceStep_ = false;
    bool lifeSinceStep_ = false;
    // Whether the last step counted against the patience.
    bool stepCounts_ = false;
    int quietSteps_ = 0;
    // The own record as written when the match was won by absence, kept in the store.
    std::optional<GameUser> wonByAbsence_;
    bool enemySeenOnline_ = false;
    // A record of the opponent naming this player has arrived: the opponent is in this match.
    bool enemyNamedMe_ = false;
    int enemyOfflineSteps_ = 0;
    // The rematch wait is over: agreed, or the opponent's record is gone.
    bool rematchSettled_ = false;
};

}  // namespace kl
