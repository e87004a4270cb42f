#pragma once
// A bot that plays one side of a match through the screen, as a player would: it thinks a
// moment, clicks a piece and a move marker, presses Done two seconds later, and does the scripted
// things it was told (send a phrase, ask for rematches, leave, vanish, go away, quit). Its
// moves are random, greedy (the most valuable capture), a list, none (idle), or the engine's
// at a level (`engine:N`), searched on the platform worker while the bot "thinks".

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/bot_strategy.h"
#include "app/device_options.h"
#include "platform/background_worker.h"
#include "platform/clock.h"
#include "platform/lifetime_guard.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "rules/board_model.h"
#include "session/session_state.h"

namespace kl {

class MatchController;

class Bot {
  public:
    // `log` gets the bot's trace lines when it is at the trace level.
    // `worker` runs the engine's searches; their answers come back through its queue.
    Bot(Scene& scene, const Clock& clock, const SessionState& state, const DeviceOptions& options,
        Log& log, unsigned seed, BackgroundWorker& worker);
    // A search under way is told to stop; its answer is dropped.
    ~Bot();
    Bot(const Bot&) = delete;
    Bot& operator=(const Bot&) = delete;

    // A trace line "<what> <count> <wall-clock ms>" (each move made and applied, each turn
    // begun and ended, Play pressed, a match opened), for the benchmarks.
    void trace(const char* what, int count);

    // Follows the match screen the device plays on (a rematch replaces it).
    void follow(MatchController* game);
    // One look at the screen: acts when it is time. Call after every advance of the clock.
    void update();

    // What the device should do now. After a match's end (`Next::End`), `playOn` takes the
    // bot back to playing the next match.
    enum class Next { Play, Vanish, End };
    Next next() const { return next_; }
    void playOn();
    MatchController* game() const { return game_; }
    // The match it plays is over: it left, or its result has been shown a while.
    int matchesPlayed() const { return static_cast<int>(matches_.size()); }

    // What a device that came through the login screen reports too: that it reached the
    // main menu, and the leaderboard's lines as it last read them.
    void reachedMenu() { reachedMenu_ = true; }
    void setLeaderboard(std::vector<std::string> lines) { leaderboard_ = std::move(lines); }

    // The summary of every match played, and the totals, as one JSON line.
    std::string summary(const std::string& name) const;

  private:
    struct MatchEntry {
        int side = 0;
        std::string enemy;
        std::string result = "none";
        std::string reason;
        int movesMade = 0;
        int movesApplied = 0;
        int phrasesSeen = 0;
        std::string board;
        int coins = 0;
    };

    struct Engine;
    void playOwnTurn();
    // Sends the own position to the engine once a turn; true once its answer is in.
    bool engineAnswered();
    std::optional<BotMove> chooseMove();
    void afterHandOver();
    void onResult();
    void record();
    double now() const { return clock_.now(); }

    Scene& scene_;
    const SessionState& state_;
    const Clock& clock_;
    Log& log_;
    int appliedSeen_ = 0;
    int madeSeen_ = 0;
    int totalMade_ = 0;
    int totalApplied_ = 0;
    DeviceOptions options_;
    std::string strategy_;
    std::mt19937 random_;
    std::vector<BotMove> list_;
    std::size_t listIndex_ = 0;

    MatchController* game_ = nullptr;
    std::vector<MatchEntry> matches_;
    double matchStarted_ = 0;
    bool chatSent_ = false;
    bool movedThisTurn_ = false;
    std::optional<double> moveAt_;
    std::optional<double> doneAt_;
    int handedOver_ = 0;
    // For the trace: the own turn as last seen, and how many have begun.
    bool inOwnTurn_ = false;
    int turnsBegun_ = 0;
    int rematchesAsked_ = 0;
    bool resultSeen_ = false;
    std::optional<double> awayAt_;
    std::optional<double> backAt_;
    std::optional<double> endAt_;
    Next next_ = Next::Play;
    BackgroundWorker& worker_;
    std::shared_ptr<Engine> engine_;  // with engine:N; shared with a search under way
    bool engineAsked_ = false;
    std::optional<std::optional<BotMove>> engineMove_;  // the answer of this turn, once in
    int engineTurn_ = 0;
    LifetimeGuard guard_;
    std::optional<bool> reachedMenu_;
    std::optional<std::vector<std::string>> leaderboard_;
};

}  // namespace kl
