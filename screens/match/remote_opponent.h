#pragma once
// The opponent on another device, reached through the two match records in the game store:
// once a second its record is read (its moves, the end of its turn, its clock, its phrase,
// its loss); the own record, always made from the session state, carries the own side's
// doings. It keeps the patience with a silent opponent and notices one who has left.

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
    // Reads in a row that find the opponent's match record gone before it counts as left.
    static constexpr int kMissingReadsToLeave = 3;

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

    // The game store of this match.
    const std::string& gameLink() const { return gameLink_; }

  private:
    const Match& match() const { return events_->match(); }
    void applyEnemyRecord(const GameUser& record);
    void watchEnemyTurn(const GameUser& record);
    // False when the rules refuse the move the opponent's record carries.
    bool deliverMove(const GameUser& record);
    void noteEnemyRecordMissing(ReadResult why);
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
    // The opponent's clock as last read; 90 during the own turn.
    int lastEnemyTime_ = 0;
    // The last read copy of the opponent's record.
    std::optional<GameUser> enemyUser_;
    // The opponent's record as last read before the own hand-over: until a different one
    // is read, the turn is not taken back (that record ended the opponent's last turn).
    std::optional<GameUser> handedOverOn_;
    // The opponent's clock as last read during its turn; none until read in this wait.
    std::optional<int> enemyClockSeen_;
    std::string enemyCurrentMessage_;
    // The opponent's move last refused, logged once.
    std::optional<std::array<int, 3>> refusedMove_;
    int enemyMissingReads_ = 0;
    bool enemySeenOnline_ = false;
    int enemyOfflineSteps_ = 0;
    // The rematch wait is over: agreed, or the opponent's record is gone.
    bool rematchSettled_ = false;
};

}  // namespace kl
