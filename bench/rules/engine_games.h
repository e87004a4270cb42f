#pragma once
// Games for the engine benchmark: levels and the greedy bot from varied openings, and the
// exhaustive test of a win in two moves.

#include <cstdint>
#include <functional>
#include <memory>
#include <random>

#include "rules/engine/levels.h"
#include "rules/engine/position.h"

namespace kl::engine::bench {

// Chooses a move for the side to move; none when it has none.
class Player {
  public:
    virtual ~Player() = default;
    virtual PackedMove choose(const Position& position) = 0;
};

std::unique_ptr<Player> levelPlayer(int level, std::uint64_t seed);
// Captures the most valuable piece it can, else plays a random move.
std::unique_ptr<Player> greedyPlayer(std::uint64_t seed);

// A start reached by `plies` random legal moves from the usual set-up.
Position randomOpening(std::uint64_t seed, int plies);

// The game has no draws; a game still running after maxPlies is adjudicated to the side
// at least a minor piece ahead in material, and left unfinished when neither is.
enum class Result { SideOneWins, SideTwoWins, SideOneAhead, SideTwoAhead, Unfinished };
Result playGame(Position position, Player& one, Player& two, int maxPlies);

// Does a move leave the opponent without a legal move?
bool winsInOne(const Position& position);
// A first move after which every reply allows a win in one (and at least one reply exists);
// none when there is none.
PackedMove winInTwo(const Position& position);
bool isWinInTwoMove(const Position& position, PackedMove move);

}  // namespace kl::engine::bench
