/*
 * Picks a move at a chosen strength in one of two ways. Levels with a negative margin run the full
 * search within a budget; the others score the moves at a small fixed depth and draw one at random
 * from those near the best, or sometimes from all of them. The draws share one seeded generator,
 * so their results depend on the order of calls since the last seeding.
 */
#include "rules/engine/levels.h"

#include <algorithm>

#include "rules/engine/move_generator.h"

namespace kl::engine {

namespace {

using std::chrono::milliseconds;

// Entries must stay in level order, because levelSettings finds them by position. A margin of -1
// selects the budgeted search.
constexpr std::array<LevelSettings, 8> kLevels = {{
    {1, 1, 0, milliseconds{0}, 250, 30},
    {2, 1, 0, milliseconds{0}, 120, 15},
    {3, 2, 0, milliseconds{0}, 60, 8},
    {4, 3, 0, milliseconds{0}, 25, 3},
    {5, 5, 12'000, milliseconds{150}, -1, 0},
    {6, 8, 70'000, milliseconds{300}, -1, 0},
    {7, kMaxPly - 1, 400'000, milliseconds{600}, -1, 0},
    {8, kMaxPly - 1, 2'500'000, milliseconds{1000}, -1, 0},
}};

std::uint64_t narrower(std::uint64_t a, std::uint64_t b) {
    // Zero means no limit, so the other value wins: 0 and 12000 give 12000, where a plain minimum
    // would give 0.
    if (a == 0 || b == 0) {
        return std::max(a, b);
    }
    return std::min(a, b);
}

}  // namespace

const LevelSettings& levelSettings(int level) {
    // A level out of range gets the nearest valid one, which keeps the index inside the table.
    return kLevels[static_cast<std::size_t>(std::clamp(level, kLowestLevel, kHighestLevel) - 1)];
}

LevelPlayer::LevelPlayer(int level, std::uint64_t seed, std::size_t tableMegabytes)
    : settings_(&levelSettings(level)), seed_(seed), random_(seed), search_(tableMegabytes) {}

void LevelPlayer::newGame() {
    search_.clear();
    // Going back to the first seed makes each new game draw the same sequence of random numbers.
    random_.seed(seed_);
}

SearchResult LevelPlayer::choose(const Position& position, const std::atomic<bool>& stop,
                                 const std::optional<SearchLimits>& limits,
                                 const IterationReport& report) {
    const LevelSettings& s = *settings_;
    if (s.marginCentipawns < 0) {
        SearchLimits budget{s.depth, s.nodes, s.time};
        if (limits) {
            budget.depth = std::min(budget.depth, limits->depth);
            budget.nodes = narrower(budget.nodes, limits->nodes);
            // The caller can only tighten depth and nodes, but its time replaces the level's, even
            // when longer.
            budget.time = limits->time;
        }
        return search_.run(position, budget, stop, report);
    }

    SearchResult result;
    MoveList moves;
    generateMoves(position, moves);
    if (moves.empty()) {
        // Having no move scores as a loss for the side to move, stalemate included.
        result.score = -kMateScore;
        return result;
    }
    result.depth = s.depth;
    if (static_cast<int>(random_() % 100) < s.blunderPercent) {
        result.best = moves[random_() % moves.size()];
        result.pv = {result.best};
        return result;
    }
    // The scan relies on scores sorted from best to worst. With a margin of 60, scores 40, 10 and
    // -30 leave two candidates, since the bar is -20. The best move itself always passes, so near
    // is at least 1 and the modulo below never divides by zero.
    const auto scored = search_.scoreMoves(position, s.depth);
    const int best = scored.front().second;
    std::size_t near = 0;
    while (near < scored.size() && scored[near].second >= best - s.marginCentipawns) {
        ++near;
    }
    const auto& chosen = scored[random_() % near];
    result.best = chosen.first;
    result.score = chosen.second;
    result.pv = {result.best};
    if (report) {
        report(result, milliseconds{0});
    }
    return result;
}

}  // namespace kl::engine
