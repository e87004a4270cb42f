#include "screens/match/computer_opponent.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>

#include "rules/engine/levels.h"
#include "rules/engine/move_generator.h"
#include "screens/match/match.h"

namespace kl {

namespace {

// The transposition table of one computer opponent.
constexpr std::size_t kTableMegabytes = 8;
constexpr double kReplyAfter = 1.0;

// The few phrases the computer answers, and its answers.
constexpr std::array<std::pair<const char*, const char*>, 4> kReplies = {{
    {"Hello", "Hello"},
    {"Good game", "Good game"},
    {"How are you?", "I'm fine"},
    {"Play again?", "Yes"},
}};

// The engine's move as a move of the board model; none when no piece of `side` stands on
// its from-square.
std::optional<Move> boardMove(const BoardModel& board, Side side, engine::PackedMove move) {
    if (move.isNone()) {
        return std::nullopt;
    }
    const auto& pieces = board.pieces(side);
    for (std::size_t id = 0; id < pieces.size(); ++id) {
        const Piece& p = pieces[id];
        if (p.imageEnabled && p.record.CurrentRow == engine::rowOf(move.from()) &&
            p.record.CurrentColumn == engine::columnOf(move.from())) {
            return moveOf(board, side, static_cast<int>(id), engine::rowOf(move.to()),
                          engine::columnOf(move.to()));
        }
    }
    return std::nullopt;
}

}  // namespace

// What a search needs, shared with the worker while it runs: the level's player (its table
// and generator) and the flag that stops it.
struct ComputerOpponent::Brain {
    Brain(int level, std::uint64_t seed) : player(level, seed, kTableMegabytes) {}
    engine::LevelPlayer player;
    std::atomic<bool> stop{false};
};

ComputerOpponent::ComputerOpponent(Timers& timers, BackgroundWorker& worker, Log& log, int level,
                                   std::uint64_t seed)
    : timers_(timers),
      worker_(worker),
      log_(log),
      level_(std::clamp(level, engine::kLowestLevel, engine::kHighestLevel)),
      brain_(std::make_shared<Brain>(level_, seed)) {
    moveTimer_ = timers_.define([this] { playMove(); });
    doneTimer_ = timers_.define([this] { pressDone(); });
}

ComputerOpponent::~ComputerOpponent() {
    brain_->stop = true;
}

std::string ComputerOpponent::nameOf(int level) {
    return "Computer (level " +
           std::to_string(std::clamp(level, engine::kLowestLevel, engine::kHighestLevel)) + ")";
}

void ComputerOpponent::prepare(OpponentEvents& events) {
    events_ = &events;
}

void ComputerOpponent::begin() {
    // Nobody else has to be waited for: the own first turn's clock runs at once.
    if (events_->match().mySide() == Side::One) {
        events_->ownClockMayRun();
    }
}

void ComputerOpponent::waitingStep() {
    // A loss found before results count is said again until it decides the match.
    if (lost_ && !events_->match().result()) {
        events_->opponentLost();
    }
}

void ComputerOpponent::ownTurnEnded() {
    think();
}

void ComputerOpponent::think() {
    const Match& match = events_->match();
    if (match.result()) {
        return;
    }
    const Side side = match.opponentSide();
    auto position = engine::Position::fromBoard(match.board(), side);
    if (!position) {
        log_.write("computer: cannot read the board: " + position.error());
        timers_.invoke(doneTimer_, kDoneAfterMove);
        return;
    }
    if (!engine::hasLegalMove(*position)) {
        // As a player would at the start of its turn: no legal move, lost.
        lost_ = true;
        events_->opponentLost();
        return;
    }
    const int turn = ++turn_;
    thinking_ = true;
    chosen_.reset();
    turnBegan_ = timers_.now();
    auto deliver = timers_.guard(
        [this, side](int answered, engine::PackedMove best) { searched(answered, side, best); });
    worker_.submit([brain = brain_, position = *position, deliver = std::move(deliver),
                    turn]() mutable -> BackgroundWorker::MainTask {
        const engine::PackedMove best = brain->player.choose(position, brain->stop).best;
        return [deliver = std::move(deliver), turn, best]() mutable { deliver(turn, best); };
    });
}

void ComputerOpponent::searched(int turn, Side side, engine::PackedMove best) {
    if (turn != turn_ || !thinking_) {
        return;
    }
    thinking_ = false;
    const Match& match = events_->match();
    if (match.result()) {
        return;
    }
    chosen_ = boardMove(match.board(), side, best);
    timers_.invoke(moveTimer_, std::max(0.0, turnBegan_ + kMoveAfterAtLeast - timers_.now()));
}

void ComputerOpponent::playMove() {
    if (events_->match().result()) {
        return;
    }
    if (!chosen_ || !events_->opponentMoved(*chosen_)) {
        log_.write("computer: the search gave no move the rules allow: the turn passes");
    }
    chosen_.reset();
    timers_.invoke(doneTimer_, kDoneAfterMove);
}

void ComputerOpponent::pressDone() {
    if (!events_->match().result() && !events_->match().isOwnTurn()) {
        events_->opponentHandedOver();
    }
}

void ComputerOpponent::ownPhrase(const std::string& phrase) {
    const auto reply = std::ranges::find_if(
        kReplies, [&phrase](const auto& entry) { return phrase == entry.first; });
    if (reply == kReplies.end()) {
        return;
    }
    const std::string answer = reply->second;
    timers_.startSequence({{kReplyAfter, [this, answer] { events_->opponentPhrase(answer); }}});
}

void ComputerOpponent::askRematch() {
    events_->rematchAgreed();
}

void ComputerOpponent::leaving() {
    brain_->stop = true;
}

}  // namespace kl
