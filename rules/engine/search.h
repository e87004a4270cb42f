#pragma once
// The search: negamax with alpha-beta in a principal-variation search, iterative deepening,
// a quiescence search over captures (over every move in check), a transposition table, and
// moves ordered by the table's move, captures by victim and attacker, killer moves and a
// history of quiet moves that cut. A side with no legal move has lost, in check or not, so
// stalemating the opponent scores as a mate. The search ends at its depth, node or time
// budget or when the stop flag is raised, and gives the best move of the deepest finished
// iteration; the first iteration always finishes, so a position with a legal move always
// gets one.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "rules/engine/position.h"

namespace kl::engine {

inline constexpr int kMateScore = 30000;
inline constexpr int kMaxPly = 100;

// A score of kMateScore - n means the side to move wins after n plies in all.
constexpr bool isMateScore(int score) {
    return score > kMateScore - 2 * kMaxPly || score < -kMateScore + 2 * kMaxPly;
}
// Moves (not plies) to the end: positive when the side to move wins, negative when it loses.
constexpr int mateInMoves(int score) {
    return score > 0 ? (kMateScore - score + 1) / 2 : -(kMateScore + score) / 2;
}

struct SearchLimits {
    int depth = kMaxPly - 1;
    std::uint64_t nodes = 0;            // 0: no node budget
    std::chrono::milliseconds time{0};  // 0: no time budget
};

struct SearchResult {
    PackedMove best;  // none only when the side to move has no legal move
    int score = 0;    // centipawns or a mate score, for the side to move
    int depth = 0;    // of the deepest finished iteration
    std::uint64_t nodes = 0;
    std::vector<PackedMove> pv;
};

// Called after each finished iteration, for the "info" lines of an engine.
using IterationReport = std::function<void(const SearchResult&, std::chrono::milliseconds)>;

class Search {
  public:
    explicit Search(std::size_t tableMegabytes = 16);
    ~Search();
    Search(Search&&) noexcept;
    Search& operator=(Search&&) noexcept;

    SearchResult run(const Position& position, const SearchLimits& limits,
                     const std::atomic<bool>& stop, const IterationReport& report = {});

    // The score of each legal move searched `depth` plies deep with a full window, for
    // levels that choose among near-best moves. Best first.
    std::vector<std::pair<PackedMove, int>> scoreMoves(const Position& position, int depth);

    // Forgets what earlier searches learned (a new game).
    void clear();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kl::engine
