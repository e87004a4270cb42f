/*
 * Keeps the rules of taking turns over one state variant. `start` picks the first state, `select`
 * and `playOwn` serve the own turn, `playOpponent` the other, and `handOver` and `beginOwnTurn`
 * switch between them. Both sides' moves end in `play`, which changes the board and the move list
 * together. `decide` ends the match, once results are enabled.
 */
#include "screens/match/match.h"

#include <algorithm>

#include "rules/check_test.h"
#include "rules/move_generation.h"

namespace kl {

Match::Match(Side mySide, BoardModel board) : mySide_(mySide), board_(std::move(board)) {}

void Match::start() {
    if (mySide_ == Side::One) {
        state_ = OwnTurn{.clockRunning = false};
    } else {
        state_ = OpponentsTurn{};
    }
    clock_ = kTurnSeconds;
    ownSecondsLeft_ = kTurnSeconds;
}

void Match::startOwnClock() {
    if (auto* own = std::get_if<OwnTurn>(&state_)) {
        own->clockRunning = true;
    }
}

Side Match::sideToMove() const {
    if (const Decided* decided = result()) {
        return decided->toMove;
    }
    return std::holds_alternative<OwnTurn>(state_)         ? mySide_
           : std::holds_alternative<OpponentsTurn>(state_) ? opponentSide()
                                                           : Side::One;
}

bool Match::ownClockRunning() const {
    const auto* own = std::get_if<OwnTurn>(&state_);
    return own != nullptr && own->clockRunning;
}

bool Match::mayMove() const {
    const auto* own = std::get_if<OwnTurn>(&state_);
    return own != nullptr && !own->moved;
}

// Passes are records too, so they are left out of the count.
int Match::movesBy(Side side) const {
    return static_cast<int>(std::ranges::count_if(
        moves_, [side](const MoveRecord& m) { return m.side == side && !m.pass; }));
}

// Checks neither the state nor zero: the caller counts only while the own clock runs and ends the
// turn at 0.
int Match::countDown() {
    ownSecondsLeft_ -= 1;
    clock_ = ownSecondsLeft_;
    return ownSecondsLeft_;
}

// Changes only the shown value, not the own seconds; after the result the clock stays empty.
void Match::showOpponentClock(int seconds) {
    if (!result()) {
        clock_ = seconds;
    }
}

std::optional<SquareList> Match::select(int pieceId) {
    auto* own = std::get_if<OwnTurn>(&state_);
    const Piece* piece = board_.piece(mySide_, pieceId);
    if (own == nullptr || own->moved || piece == nullptr || !piece->imageEnabled) {
        return std::nullopt;
    }
    // A later pick replaces this one; the board is untouched until `playOwn`.
    own->selected = pieceId;
    return legalTargets(board_, mySide_, pieceId);
}

std::optional<Move> Match::playOwn(SquareCode to) {
    auto* own = std::get_if<OwnTurn>(&state_);
    if (own == nullptr || own->moved || !own->selected) {
        return std::nullopt;
    }
    const int id = *own->selected;
    const SquareList targets = legalTargets(board_, mySide_, id);
    const auto move = moveOf(board_, mySide_, id, to.row(), to.column());
    if (!move || std::ranges::find(targets, to) == targets.end()) {
        return std::nullopt;
    }
    // Set before the move is applied, so this turn takes no second one.
    own->moved = true;
    return play(*move);
}

std::optional<Move> Match::playOpponent(const Move& move) {
    if (move.side != opponentSide() || sideToMove() != move.side) {
        return std::nullopt;
    }
    const SquareList targets = legalTargets(board_, move.side, move.pieceId);
    if (std::ranges::find(targets, move.to) == targets.end()) {
        return std::nullopt;
    }
    // Once decided, `sideToMove` still names the side that had the turn, so the state need not be
    // `OpponentsTurn` here.
    if (auto* theirs = std::get_if<OpponentsTurn>(&state_)) {
        theirs->moved = true;
    }
    return play(move);
}

std::optional<Move> Match::play(const Move& move) {
    // The notation describes the move from the position before it, which `apply` changes, hence
    // the copy.
    const BoardModel before = board_;
    const auto applied = apply(board_, move);
    if (applied) {
        appendMove(moves_, describeMove(before, move.side, move.pieceId, move.to));
    }
    return applied;
}

void Match::handOver() {
    if (result()) {
        return;
    }
    if (const auto* own = std::get_if<OwnTurn>(&state_); own != nullptr && !own->moved) {
        moves_.push_back(passedTurn(mySide_));
    }
    // The new state also drops the picked-up piece and the moved flag.
    state_ = OpponentsTurn{};
    ownSecondsLeft_ = kTurnSeconds;
    clock_ = kTurnSeconds;
}

bool Match::beginOwnTurn() {
    if (const auto* theirs = std::get_if<OpponentsTurn>(&state_);
        theirs != nullptr && !theirs->moved) {
        moves_.push_back(passedTurn(opponentSide()));
    }
    // The default `OwnTurn` has its clock running; the own seconds were already put back to 90 by
    // `handOver`.
    state_ = OwnTurn{};
    clock_ = kTurnSeconds;
    inCheck_ = isKingAttacked(board_, mySide_);
    return hasAnyLegalMove(board_, mySide_);
}

bool Match::decide(bool won, std::string reason) {
    if (!resultsEnabled_) {
        return false;
    }
    // Switching results off again is what makes the first result final.
    resultsEnabled_ = false;
    // `sideToMove` is read while the new value is built, so it still sees the old state.
    state_ = Decided{won, std::move(reason), sideToMove()};
    clock_.reset();
    return true;
}

}  // namespace kl
