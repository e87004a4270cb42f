#pragma once
// The transposition table: what a search learned about a position, found again by its
// Zobrist key. One entry a slot, replaced by a newer or deeper search of another position.

#include <cstdint>
#include <vector>

#include "rules/engine/position.h"

namespace kl::engine {

enum class Bound : std::uint8_t { None, Exact, Lower, Upper };

struct TableEntry {
    std::uint64_t key = 0;
    PackedMove move;
    std::int16_t score = 0;  // mate scores counted from this position, not from the root
    std::int8_t depth = -1;
    Bound bound = Bound::None;
};

class TranspositionTable {
  public:
    explicit TranspositionTable(std::size_t megabytes = 16);

    // The entry stored for the key, or nullptr.
    const TableEntry* find(std::uint64_t key) const;
    void store(std::uint64_t key, PackedMove move, int score, int depth, Bound bound);
    void clear();

  private:
    std::vector<TableEntry> entries_;
    std::uint64_t mask_ = 0;
};

}  // namespace kl::engine
