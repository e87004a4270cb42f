#pragma once
// The other side of a match, whoever plays it and however its moves arrive. The match
// screen talks to its opponent only through `Opponent`, and hears from it only through
// `OpponentEvents`; it never knows whether a device, a record store or a search is behind it.
//
// What an implementation must do:
// - Deliver the opponent's moves as `Move` values through `opponentMoved`, in the opponent's
//   turn, and then end that turn with `opponentHandedOver` (a move first, when the turn
//   brought one: the match probes the own side's moves on the position it has). A refused
//   move (false) keeps the turn with the opponent.
// - Say when the own turn's clock may run (`ownClockMayRun`), once after `begin` when this
//   device moves first; say what the opponent's clock shows while it thinks, and that it
//   ran out; pass on the opponent's phrases, its loss, its leaving and an own loss it
//   declared; answer a rematch request.
// - Carry the own side's doings to the opponent: the selection, the move, the end of the
//   turn, the start of the turn (and whether it found the own side without a move),
//   phrases, the rematch request, leaving, and the app's focus.
// Everything runs on the main thread. Events may come from the implementation's own timers
// and answers at any time while the match screen is open; the match may call the opponent
// back from inside an event. Timers and answers die with the screen (the implementation
// gets the screen's `Timers`). A computer opponent runs its search on the platform worker
// and "presses Done" after its move; a pushed remote opponent turns watched records into
// the same events.
// Both devices must agree on a result: an opponent taken as gone only after seconds in which
// the store answered, and a win by absence kept where the other device will read it.

#include <string>

#include "rules/move.h"

namespace kl {

class Match;

class OpponentEvents {
  public:
    virtual ~OpponentEvents() = default;

    // The match as it stands, for the opponent to read (the board, whose turn, the clock).
    virtual const Match& match() const = 0;

    // The opponent's move; false when the rules refuse it here.
    virtual bool opponentMoved(const Move& move) = 0;
    // The opponent names again the move of a piece that has been taken since: only the last
    // move's squares are unmarked.
    virtual void opponentMoveOutdated() = 0;
    // The opponent's turn is over: the own turn begins.
    virtual void opponentHandedOver() = 0;
    // The opponent's turn ran out rather than being handed over.
    virtual void opponentTimeRanOut() = 0;
    // The opponent's clock as it reports it.
    virtual void opponentClock(int seconds) = 0;
    // The opponent shows a sign of life again: a warning about its absence goes.
    virtual void opponentActive() = 0;
    // The opponent has been silent; it is taken as gone when `stepsLeft` reaches 0.
    virtual void opponentSilent(int stepsLeft) = 0;
    virtual void opponentPhrase(const std::string& phrase) = 0;
    // The opponent found itself without a move: it has lost.
    virtual void opponentLost() = 0;
    // The opponent is taken as gone; true when that decided the match.
    virtual bool opponentLeft() = 0;
    // While away the opponent gave up waiting and marked this side's loss.
    virtual void ownLossDeclared() = 0;
    // Whether this device reaches the store the opponent is reached through. While it does
    // not, the opponent's silence is no sign that it is gone.
    virtual void connectionChanged(bool reachable) = 0;
    // The own turn's clock may run now.
    virtual void ownClockMayRun() = 0;
    // A rematch asked for is still waiting for the opponent's answer (once a poll).
    virtual void rematchWaiting() = 0;
    virtual void rematchAgreed() = 0;
    virtual void rematchRefused() = 0;
};

class Opponent {
  public:
    virtual ~Opponent() = default;

    // The match screen opens: clears what an earlier match left behind. `events` outlives
    // the opponent.
    virtual void prepare(OpponentEvents& events) = 0;
    // The match has started (sides chosen, board set): the first words to the opponent.
    virtual void begin() = 0;

    // The once-a-second step of an undecided match: first `stepBegins`, then one of the two.
    virtual void stepBegins() = 0;
    virtual void ownTurnStep(int secondsLeft) = 0;
    virtual void waitingStep() = 0;

    virtual void ownSelected(int pieceId) = 0;
    virtual void ownMoved(const Move& move) = 0;
    virtual void ownTurnEnded() = 0;
    // The own turn began; `lost` when the own side had no legal move.
    virtual void ownTurnBegan(bool lost) = 0;
    virtual void ownPhrase(const std::string& phrase) = 0;
    virtual void askRematch() = 0;
    // The own player leaves the match (the leave button, or quitting the app).
    virtual void leaving() = 0;
    // The app lost or regained focus; `wasAway` on a return after a loss of focus.
    virtual void ownFocus(bool hasFocus, bool wasAway) = 0;
    // The player left the decided match for the main menu, whose reset has just run.
    virtual void leftToMenu() {}
};

}  // namespace kl
