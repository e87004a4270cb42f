#pragma once
// The computer's eight levels. Levels 1 to 4 score every move with a shallow search and
// choose at random among those within a margin of the best, and now and then play any legal
// move at all; levels 5 to 8 play the search's best move with a growing budget, level 8 the
// strongest that fits in about a second a move on one core. Every choice is made with the
// player's own seeded generator, so a game is the same on every run.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <random>

#include "rules/engine/search.h"

namespace kl::engine {

inline constexpr int kLowestLevel = 1;
inline constexpr int kHighestLevel = 8;

struct LevelSettings {
    int level;
    int depth;                       // plies
    std::uint64_t nodes;             // 0: no node budget
    std::chrono::milliseconds time;  // 0: no time budget
    int marginCentipawns;            // choose among moves this close to the best; -1: the best
    int blunderPercent;              // the chance of a random legal move instead
};

// The settings of a level; levels outside 1..8 are brought into that range.
const LevelSettings& levelSettings(int level);

class LevelPlayer {
  public:
    LevelPlayer(int level, std::uint64_t seed, std::size_t tableMegabytes = 16);

    int level() const { return settings_->level; }
    void setLevel(int level) { settings_ = &levelSettings(level); }
    // Forgets the last game's table, and restarts the generator from the seed.
    void newGame();

    // The level's move. `limits` (from an engine's "go") narrows the level's depth and node
    // budget and replaces its time budget; the stop flag ends a search at once.
    SearchResult choose(const Position& position, const std::atomic<bool>& stop,
                        const std::optional<SearchLimits>& limits = std::nullopt,
                        const IterationReport& report = {});

  private:
    const LevelSettings* settings_;
    std::uint64_t seed_;
    std::mt19937_64 random_;
    Search search_;
};

}  // namespace kl::engine
