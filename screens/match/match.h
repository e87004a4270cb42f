#pragma once
// A match as the game itself, apart from the screen and from the way the other side's moves
// arrive: the position, whose turn it is, the own turn's clock, the moves made and the
// result, held as one typed state. Every move, the own and the opponent's, is a `Move`
// applied through `rules/move.h`'s one path.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "rules/board_model.h"
#include "rules/move.h"
#include "screens/match/move_notation.h"

namespace kl {

class Match {
  public:
    // Before the match screen has started the match.
    struct NotStarted {};
    // The own turn. Its clock runs once the start's wait is over (side 1's first turn waits a
    // moment; every later own turn runs at once); one move may be made.
    struct OwnTurn {
        bool clockRunning = true;
        bool moved = false;
        std::optional<int> selected = {};  // the own piece picked up, by id
    };
    struct OpponentsTurn {
        bool moved = false;
    };
    // Decided: won or lost, the reason shown after "You Won\n" or "You Lost\n", and the side
    // that had the turn then.
    struct Decided {
        bool won = false;
        std::string reason = {};
        Side toMove = Side::One;
    };
    using State = std::variant<NotStarted, OwnTurn, OpponentsTurn, Decided>;

    static constexpr int kTurnSeconds = 90;

    // `board` is the start position; `mySide` the side this device plays.
    Match(Side mySide, BoardModel board);

    // Side 1 moves first: its device begins in its own turn (clock held until
    // `startOwnClock`), side 2's in the opponent's turn.
    void start();
    void startOwnClock();

    const State& state() const { return state_; }
    Side mySide() const { return mySide_; }
    Side opponentSide() const { return opponent(mySide_); }
    // The side whose turn it is (side 1 before the start; once decided, the side that had
    // the turn).
    Side sideToMove() const;
    bool isOwnTurn() const { return std::holds_alternative<OwnTurn>(state_); }
    // The own turn with its clock running: the turn the once-a-second step counts down.
    bool ownClockRunning() const;
    // The own turn's move is still to be made: pieces may be picked up.
    bool mayMove() const;
    const Decided* result() const { return std::get_if<Decided>(&state_); }

    const BoardModel& board() const { return board_; }
    // The moves made so far, both sides, with the passes of turns that ran out.
    const std::vector<MoveRecord>& moves() const { return moves_; }
    // How many moves a side has made in this match.
    int movesBy(Side side) const;
    // The own king was attacked as the own turn began.
    bool inCheck() const { return inCheck_; }

    // What the clock shows: the own turn's seconds while it counts, otherwise the
    // opponent's as last reported (90 as a turn changes hands); none once decided.
    std::optional<int> clock() const { return clock_; }
    // One second of the own running turn: the seconds left.
    int countDown();
    // While waiting the own clock stays at a whole turn.
    void holdOwnClock() { ownSecondsLeft_ = kTurnSeconds; }
    void showOpponentClock(int seconds);

    // Picks up an own piece: its legal targets, or none when no piece may be picked up now.
    std::optional<SquareList> select(int pieceId);
    // The own move of the picked-up piece to `to`: applied when the target is legal.
    std::optional<Move> playOwn(SquareCode to);
    // The opponent's move: applied when the rules allow it in the opponent's turn here.
    std::optional<Move> playOpponent(const Move& move);

    // The own turn ends (Done, or the clock ran out): the opponent's turn. A turn that ends
    // without a move is a pass in the moves at once.
    void handOver();
    // The opponent's turn has ended (a turn without a move is a pass): the own turn. False
    // when the own side has no legal move: it has then lost, in check or not (the caller
    // decides the match).
    bool beginOwnTurn();

    // Results count from the moment they are enabled, a while after the start; the first
    // result decides the match and later ones change nothing. True when this one did.
    void enableResults() { resultsEnabled_ = true; }
    bool resultsEnabled() const { return resultsEnabled_; }
    bool decide(bool won, std::string reason);

  private:
    std::optional<Move> play(const Move& move);

    Side mySide_;
    BoardModel board_;
    State state_;
    std::vector<MoveRecord> moves_;
    std::optional<int> clock_ = kTurnSeconds;
    int ownSecondsLeft_ = kTurnSeconds;
    bool inCheck_ = false;
    bool resultsEnabled_ = false;
};

}  // namespace kl
