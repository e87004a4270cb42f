/*
 * Plays a match by polling: follow() attaches a match and its listeners, then each update()
 * records the match's state, fires the timers that are due and plays the own turn. A timer is an
 * optional holding an absolute time of clock_, empty while nothing is scheduled. Engine searches
 * run on the worker and come back as tasks tagged with a turn number, so the polling does not wait
 * for them. The device reads next() to learn when to stop, and calls playOn() before the bot plays
 * on after an end.
 */
#include "app/bot.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "rules/engine/levels.h"
#include "rules/fen_placement.h"
#include "rules/move_generation.h"
#include "screens/login/login_controller.h"
#include "screens/match/match_controller.h"
#include "screens/menu/main_menu.h"

namespace kl {

namespace {

// These are seconds of clock_, the clock that update() compares its timers with.
constexpr double kDoneAfterMove = 2.0;
constexpr double kChatAfterStart = 1.0;
constexpr double kThinkMin = 0.3;
constexpr double kThinkMax = 2.5;

// The king and unknown tags are worth 0, the same as a move that captures nothing.
int pieceValue(const std::string& tag) {
    if (tag == "Queen") {
        return 9;
    }
    if (tag == "Rook") {
        return 5;
    }
    if (tag == "Bishop" || tag == "Knight") {
        return 3;
    }
    return tag == "Pawn" ? 1 : 0;
}

}  // namespace

// The engine at the bot's level and the flag that stops its search.
struct Bot::Engine {
    Engine(int level, unsigned seed) : player(level, seed, 8) {}
    engine::LevelPlayer player;
    // Atomic because the destructor sets it while a search on the worker may be reading it.
    std::atomic<bool> stop{false};
};

Bot::Bot(Scene& scene, const Clock& clock, const SessionState& state, const DeviceOptions& options,
         Log& log, unsigned seed, BackgroundWorker& worker)
    : scene_(scene),
      state_(state),
      clock_(clock),
      log_(log),
      options_(options),
      strategy_(options.bot.value_or("random")),
      random_(seed),
      worker_(worker) {
    if (strategy_.rfind("list:", 0) == 0) {
        // A list that cannot be parsed becomes an empty one, and the bot then idles from its first
        // turn.
        list_ = parseMoveList(strategy_.substr(5)).value_or(std::vector<BotMove>{});
    }
    // For other strategies engine_ stays null, which is how the later code tells whether there is
    // an answer to wait for.
    if (const auto level = engineLevel(strategy_)) {
        engine_ = std::make_shared<Engine>(*level, seed);
    }
}

Bot::~Bot() {
    if (engine_) {
        // The job under way holds its own share of the Engine, so the flag it reads stays valid
        // after the bot is gone.
        engine_->stop = true;
    }
}

// Polled on each look of the own turn. The first call submits the search and returns false, later
// calls return false while it runs, and once the answer is stored they return true until the turn
// or the match changes.
bool Bot::engineAnswered() {
    if (engineMove_) {
        return true;
    }
    if (engineAsked_) {
        return false;
    }
    engineAsked_ = true;
    const Match& match = game_->match();
    auto position = engine::Position::fromBoard(match.board(), match.mySide());
    if (!position) {
        log_.write("bot: the engine cannot read the board: " + position.error());
        // emplace stores an empty inner optional, meaning "answered, no move". Assigning nullopt
        // would clear the outer one, which means "no answer yet", and the bot would go on waiting.
        engineMove_.emplace(std::nullopt);
        return true;
    }
    auto deliver = guard_.guard([this](int turn, engine::PackedMove best) {
        // Drops an answer that comes too late: a search tagged 4 is ignored once engineTurn_ has
        // gone on to 5.
        if (turn != engineTurn_ || engineMove_) {
            return;
        }
        if (best.isNone()) {
            engineMove_.emplace(std::nullopt);
            return;
        }
        engineMove_.emplace(BotMove{engine::rowOf(best.from()), engine::columnOf(best.from()),
                                    engine::rowOf(best.to()), engine::columnOf(best.to())});
    });
    worker_.submit([brain = engine_, position = *position, deliver = std::move(deliver),
                    turn = engineTurn_]() mutable -> BackgroundWorker::MainTask {
        // This part runs on the worker and uses just its captures: a copy of the position and the
        // shared engine. The bot's members are touched in the returned task, back on the main
        // thread.
        const engine::PackedMove best = brain->player.choose(position, brain->stop).best;
        return [deliver = std::move(deliver), turn, best]() mutable { deliver(turn, best); };
    });
    return false;
}

void Bot::follow(MatchController* game) {
    // Adds the ending match's counts to the totals before a new entry takes its place at the back.
    // Trace numbers so run on over a rematch: after 20 own moves, the next match's first is traced
    // as 21.
    if (game_ != nullptr && !matches_.empty()) {
        totalMade_ += matches_.back().movesMade;
        totalApplied_ += matches_.back().movesApplied;
    }
    game_ = game;
    if (game_ == nullptr) {
        return;
    }
    matches_.push_back({});
    matchStarted_ = now();
    // Makes the answer of a search still running for the previous match stale. handedOver_,
    // rematchesAsked_ and listIndex_ are not reset here, so the scripted counts and the move list
    // run across matches.
    ++engineTurn_;
    engineAsked_ = false;
    engineMove_.reset();
    chatSent_ = false;
    movedThisTurn_ = false;
    moveAt_.reset();
    doneAt_.reset();
    resultSeen_ = false;
    endAt_.reset();
    game_->listeners.resultShown = [this](const Match::Decided&) { onResult(); };
    // A rematch brings its own controller, and following it from here resets the per-match state
    // without a call from the device.
    game_->listeners.restarted = [this](MatchController& next) { follow(&next); };
    game_->listeners.opponentPhraseShown = [this](const std::string&) {
        if (!matches_.empty()) {
            ++matches_.back().phrasesSeen;
        }
    };
    record();
}

void Bot::trace(const char* what, int count) {
    if (!log_.tracing()) {
        return;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    log_.trace(std::string(what) + " " + std::to_string(count) + " " + std::to_string(ms));
}

// Brings the last entry up to date. It may be called at any time and repeatedly, since it
// overwrites the entry's values rather than adding to them.
void Bot::record() {
    if (game_ == nullptr || matches_.empty()) {
        return;
    }
    const Match& match = game_->match();
    const int made = match.movesBy(match.mySide());
    const int applied = match.movesBy(match.opponentSide());
    if (log_.tracing()) {
        // Catches up one line for each move not traced yet. With totalMade_ 20, made 2 and
        // madeSeen_ 21, it traces "moved 22" once, and nothing on the next look.
        for (; madeSeen_ < totalMade_ + made; ++madeSeen_) {
            trace("moved", madeSeen_ + 1);
        }
        for (; appliedSeen_ < totalApplied_ + applied; ++appliedSeen_) {
            trace("applied", appliedSeen_ + 1);
        }
    }
    MatchEntry& m = matches_.back();
    m.side = match.mySide() == Side::One ? 1 : 2;
    m.enemy = state_.enemyUsername;
    if (const Match::Decided* r = match.result()) {
        m.result = r->won ? "won" : "lost";
        m.reason = r->reason;
    }
    // The board changes only with a move: written again only then (this runs on every look).
    const bool moved = m.board.empty() || m.movesMade != made || m.movesApplied != applied;
    // Stored after `moved` is worked out, which compares the new counts with the old ones.
    m.movesMade = made;
    m.movesApplied = applied;
    if (moved) {
        m.board = fenPlacement(match.board());
    }
    m.coins = state_.coins;
}

void Bot::playOn() {
    next_ = Next::Play;
    // Without this the expired time would end the bot again on the next update().
    endAt_.reset();
}

void Bot::onResult() {
    record();
    resultSeen_ = true;
    trace("result", static_cast<int>(matches_.size()));
    ScreenObject& rematch = *game_->view().widgets().rematchButton;
    // With `rematch` at 2, the button is clicked after the first two results and the third one
    // starts the linger time. After a click endAt_ stays empty: the wait ends with the restarted
    // listener or with a refusal seen in update().
    if (rematchesAsked_ < options_.rematch && rematch.activeInHierarchy()) {
        ++rematchesAsked_;
        scene_.click(rematch);
        return;
    }
    endAt_ = now() + options_.linger;
}

void Bot::update() {
    // Checked before the test for a null game_, because a bot that has left its match has no game
    // but must still reach its end.
    if (endAt_ && now() >= *endAt_ && next_ == Next::Play) {
        record();
        next_ = Next::End;
        return;
    }
    if (game_ == nullptr || next_ != Next::Play) {
        return;
    }
    record();
    // A rematch asked of an opponent who has gone: the wait ends without a new match.
    if (resultSeen_ && !endAt_ && game_->rematch() == MatchController::Rematch::Refused) {
        // Set once: with endAt_ filled the condition fails, so later looks do not push the end
        // back.
        endAt_ = now() + options_.linger;
    }
    if (options_.chat && !chatSent_ && now() >= matchStarted_ + kChatAfterStart) {
        // Set before the search for the phrase, so a phrase that no button carries is tried once a
        // match and not on every look.
        chatSent_ = true;
        const MatchWidgets& widgets = game_->view().widgets();
        scene_.click(*widgets.chatButton);
        bool sent = false;
        for (const auto& button : widgets.gridParent->children()) {
            ScreenObject* text = button->child(0);
            if (text != nullptr && text->label && text->label->text == *options_.chat) {
                scene_.click(*button);
                sent = true;
                break;
            }
        }
        // No button was clicked, so the chat opened above is closed again here.
        if (!sent) {
            game_->hideChat();
        }
    }
    if (awayAt_ && now() >= *awayAt_) {
        awayAt_.reset();
        scene_.broadcastFocus(false);
        // Without `awayFor` no return is scheduled, and the focus stays lost.
        if (options_.awayFor) {
            backAt_ = now() + *options_.awayFor;
        }
    }
    if (backAt_ && now() >= *backAt_) {
        backAt_.reset();
        scene_.broadcastFocus(true);
    }
    // A decided match is played no further.
    if (game_->match().result()) {
        return;
    }
    playOwnTurn();
}

// Runs in two steps spread over many looks: the move once moveAt_ has come, and Done once doneAt_
// has come. movedThisTurn_ keeps the first step from being repeated in the same turn.
void Bot::playOwnTurn() {
    const Match& match = game_->match();
    const MatchWidgets& widgets = game_->view().widgets();
    const Side mine = match.mySide();
    const bool ownTurn = match.isOwnTurn();
    if (ownTurn && !inOwnTurn_) {
        trace("turn", ++turnsBegun_);
    }
    inOwnTurn_ = ownTurn;
    if (!ownTurn) {
        movedThisTurn_ = false;
        moveAt_.reset();
        // The turn is over: its answer is discarded and the number raised, so a late one cannot
        // count for the next turn. The condition keeps this to once per turn.
        if (engineAsked_ || engineMove_) {
            ++engineTurn_;
            engineAsked_ = false;
            engineMove_.reset();
        }
        return;
    }
    const bool counting = match.ownClockRunning();
    const bool mayMove = match.mayMove();
    if (counting && mayMove && !movedThisTurn_ && !moveAt_) {
        // A moment to think, as a player takes one: moves come at any time of a second.
        std::uniform_real_distribution<double> think(kThinkMin, kThinkMax);
        // Drawn once a turn, as the test for an empty moveAt_ ensures; a fresh draw on each look
        // would keep moving the time.
        moveAt_ = now() + think(random_);
    }
    // The engine thinks while the bot does; the move waits for its answer.
    const bool moveReady = !engine_ || (counting && mayMove && !movedThisTurn_ && engineAnswered());
    // The later of the two waits decides. If the turn starts at 10.0 with a draw of 1.2 and the
    // engine answers at 11.5, the move falls on the first look from 11.5 on, and Done is due two
    // seconds after it.
    if (counting && mayMove && !movedThisTurn_ && moveAt_ && now() >= *moveAt_ && moveReady) {
        // Set even if no move comes out of it, so chooseMove() is asked once a turn and a move
        // list advances by one entry at most.
        movedThisTurn_ = true;
        if (const auto move = chooseMove()) {
            // The screen objects and the board's pieces share their index: objects[id] shows piece
            // id.
            const auto& objects = widgets.side(mine).pieces;
            for (std::size_t id = 0; id < objects.size(); ++id) {
                const Piece& p = match.board().pieces(mine)[id];
                if (p.imageEnabled && p.record.CurrentRow == move->fromRow &&
                    p.record.CurrentColumn == move->fromColumn) {
                    scene_.click(*objects[id]);
                    break;
                }
            }
            // Looked up after the piece was clicked. If the marker is not active, as for a listed
            // move the screen does not offer, nothing is played and no Done is scheduled.
            if (ScreenObject* marker = widgets.markers[move->toRow][move->toColumn];
                marker->activeSelf()) {
                scene_.click(*marker);
                doneAt_ = now() + kDoneAfterMove;
            }
        }
    }
    if (doneAt_ && now() >= *doneAt_) {
        doneAt_.reset();
        if (widgets.finishRoundButton->activeSelf()) {
            scene_.click(*widgets.finishRoundButton);
        } else {
            game_->doneClicked();
        }
        afterHandOver();
    }
}

std::optional<BotMove> Bot::chooseMove() {
    const Side mine = game_->match().mySide();
    // A copy: move generation tries each move on the board it is given.
    BoardModel board = game_->match().board();
    if (strategy_ == "idle") {
        return std::nullopt;
    }
    if (engine_) {
        // Flattens the nested optional: both "no answer" and "no move" become an empty result.
        return engineMove_.value_or(std::nullopt);
    }
    if (strategy_.rfind("list:", 0) == 0) {
        if (listIndex_ >= list_.size()) {
            return std::nullopt;  // after its list, the bot idles
        }
        return list_[listIndex_++];
    }
    std::vector<std::pair<BotMove, int>> moves;  // a move and the value it captures
    const Side enemy = opponent(mine);
    for (int id = 0; id < static_cast<int>(board.pieces(mine).size()); ++id) {
        const Piece& p = board.pieces(mine)[static_cast<std::size_t>(id)];
        if (!p.imageEnabled) {
            continue;
        }
        for (const SquareCode& target : legalTargets(board, mine, id)) {
            // Stays 0 unless an enemy piece stands on the target square itself, so an en passant
            // capture would count as 0 too.
            int value = 0;
            for (const Piece& e : board.pieces(enemy)) {
                if (e.imageEnabled && e.record.CurrentRow == target.row() &&
                    e.record.CurrentColumn == target.column()) {
                    value = pieceValue(e.record.Tag.str());
                }
            }
            moves.push_back(
                {{p.record.CurrentRow, p.record.CurrentColumn, target.row(), target.column()},
                 value});
        }
    }
    if (moves.empty()) {
        return std::nullopt;
    }
    // Keeps the moves that share the highest value: of 0, 3, 3 and 5 just the 5 is left. When
    // nothing can be captured the best is 0, all moves stay, and the choice is random.
    if (strategy_ == "greedy") {
        int best = 0;
        for (const auto& m : moves) {
            best = std::max(best, m.second);
        }
        std::erase_if(moves, [best](const auto& m) { return m.second < best; });
    }
    // Both bounds are inclusive, and the check for an empty list above keeps size() - 1 from
    // wrapping around.
    std::uniform_int_distribution<std::size_t> pick(0, moves.size() - 1);
    return moves[pick(random_)].first;
}

// Runs after each Done. The options are compared for equality with a count that keeps rising, so
// each fires at one hand-over: with `leaveAfter` 3, at the third. Vanishing is tested first and
// skips the rest, and leaving skips quitting.
void Bot::afterHandOver() {
    ++handedOver_;
    trace("done", handedOver_);
    if (options_.vanishAfter && handedOver_ == *options_.vanishAfter) {
        record();
        next_ = Next::Vanish;
        return;
    }
    if (options_.awayAfterMove && handedOver_ == *options_.awayAfterMove) {
        awayAt_ = now() + options_.awaySeconds;
    }
    if (options_.leaveAfter && handedOver_ == *options_.leaveAfter) {
        scene_.click(*game_->view().widgets().leaveButton);
        // Confirms the leaving directly on the controller, after the click on the button.
        game_->leaveConfirmed();
        // Must come before game_ is cleared, since record() does nothing without a game.
        record();
        game_ = nullptr;
        endAt_ = now() + options_.linger;
        return;
    }
    if (options_.quitAfter && handedOver_ == *options_.quitAfter) {
        scene_.broadcastQuit();
        // The quit steps end with a write 2 s later; the app ends after it.
        endAt_ = now() + 2.5;
    }
}

// Sums the totals from the entries as record() last left them, so they cover the match still being
// played as well.
std::string Bot::summary(const std::string& name) const {
    nlohmann::ordered_json matches = nlohmann::ordered_json::array();
    int made = 0, applied = 0, phrases = 0;
    for (const MatchEntry& m : matches_) {
        matches.push_back({{"side", m.side},
                           {"enemy", m.enemy},
                           {"result", m.result},
                           {"reason", m.reason},
                           {"moves_made", m.movesMade},
                           {"coins", m.coins},
                           {"board", m.board}});
        made += m.movesMade;
        applied += m.movesApplied;
        phrases += m.phrasesSeen;
    }
    // The top-level side, result and reason are those of the last match; with none played they are
    // 0, "none" and an empty text.
    const MatchEntry last = matches_.empty() ? MatchEntry{} : matches_.back();
    nlohmann::ordered_json j = {{"name", name},
                                {"side", last.side},
                                {"result", last.result},
                                {"reason", last.reason},
                                {"coins", state_.coins},
                                {"moves_made", made},
                                {"moves_applied", applied},
                                {"phrases_seen", phrases},
                                {"matches", matches}};
    // These two keys appear only if the device reported them, so a bot that did not come through
    // the login screen leaves them out.
    if (reachedMenu_) {
        j["menu"] = *reachedMenu_;
    }
    if (leaderboard_) {
        j["leaderboard"] = *leaderboard_;
    }
    return j.dump();
}

}  // namespace kl
