#pragma once
// The computer as the other side of a match, at one of the engine's eight levels. In its
// turn it copies the position and searches it on the platform worker, never on the main
// thread; the move comes back through the main queue and is dropped once the screen has
// closed. It plays the move no sooner than a moment after its turn began and "presses Done"
// a while later, as a player would. It never leaves, needs no store, agrees to every
// rematch, and answers a few phrases. A computer without a legal move at the start of its
// turn has lost.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/background_worker.h"
#include "platform/log.h"
#include "platform/timers.h"
#include "rules/engine/position.h"
#include "rules/move.h"
#include "screens/match/opponent.h"

namespace kl {

class ComputerOpponent final : public Opponent {
  public:
    // The move shows no sooner than this after the computer's turn began, and Done is pressed
    // this long after the move (the player's own Done delay).
    static constexpr double kMoveAfterAtLeast = 1.0;
    static constexpr double kDoneAfterMove = 1.5;

    // `timers` are the match screen's; `worker` runs the searches. `seed` fixes the choices
    // of the lower levels.
    ComputerOpponent(Timers& timers, BackgroundWorker& worker, Log& log, int level,
                     std::uint64_t seed);
    // A search under way is told to stop; its answer is dropped.
    ~ComputerOpponent() override;
    ComputerOpponent(const ComputerOpponent&) = delete;
    ComputerOpponent& operator=(const ComputerOpponent&) = delete;

    // "Computer (level N)": how the match names it.
    static std::string nameOf(int level);
    int level() const { return level_; }
    // A search has been sent to the worker and its answer has not come back yet.
    bool thinking() const { return thinking_; }

    void prepare(OpponentEvents& events) override;
    void begin() override;
    void stepBegins() override {}
    void ownTurnStep(int) override {}
    void waitingStep() override;
    void ownSelected(int) override {}
    void ownMoved(const Move&) override {}
    void ownTurnEnded() override;
    void ownTurnBegan(bool) override {}
    void ownPhrase(const std::string& phrase) override;
    void askRematch() override;
    void leaving() override;
    void ownFocus(bool, bool) override {}

  private:
    struct Brain;
    void think();
    void searched(int turn, Side side, engine::PackedMove best);
    void playMove();
    void pressDone();

    Timers& timers_;
    BackgroundWorker& worker_;
    Log& log_;
    int level_;
    // Shared with a search under way, which may outlive this opponent by a moment.
    std::shared_ptr<Brain> brain_;
    OpponentEvents* events_ = nullptr;

    TimerHandle moveTimer_;
    TimerHandle doneTimer_;
    // The computer's turns, counted: an answer for an earlier one is dropped.
    int turn_ = 0;
    double turnBegan_ = 0.0;
    bool thinking_ = false;
    bool lost_ = false;
    std::optional<Move> chosen_;
};

}  // namespace kl
