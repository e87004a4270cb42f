#pragma once
// Counting move sequences (perft): the proof that check test, move generation and move
// execution together play chess as they should.

#include <cstdint>
#include <string>
#include <vector>

#include "rules/board_model.h"

namespace kl {

// The number of move sequences of `depth` moves from the position, `side` to move.
std::uint64_t perft(const BoardModel& board, Side side, int depth);

struct RootMove {
    std::string move;  // from-square and to-square in chess notation, "e2e4"
    std::uint64_t count = 0;
};

// perft split by the first move, in the order the moves are generated (piece id, then
// target order).
std::vector<RootMove> perftDivide(const BoardModel& board, Side side, int depth);

}  // namespace kl
