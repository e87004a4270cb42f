/*
 * Keeps search results in an array where the low bits of a position's key choose the slot, so a
 * collision simply overwrites the older entry.
 */
#include "rules/engine/transposition_table.h"

#include <algorithm>
#include <bit>

namespace kl::engine {

TranspositionTable::TranspositionTable(std::size_t megabytes) {
    const std::size_t wanted =
        std::max<std::size_t>(megabytes, 1) * 1024 * 1024 / sizeof(TableEntry);
    // A power of two makes count - 1 a mask of low bits: 8 slots give 7, so key 13 goes to slot 5.
    const std::size_t count = std::bit_floor(wanted);
    entries_.resize(count);
    mask_ = count - 1;
}

const TableEntry* TranspositionTable::find(std::uint64_t key) const {
    const TableEntry& entry = entries_[key & mask_];
    // An empty slot has key 0, so the bound is tested too, or a position whose key is 0 would
    // match it.
    return entry.bound != Bound::None && entry.key == key ? &entry : nullptr;
}

void TranspositionTable::store(std::uint64_t key, PackedMove move, int score, int depth,
                               Bound bound) {
    TableEntry& entry = entries_[key & mask_];
    if (entry.key == key && depth < entry.depth && bound != Bound::Exact) {
        return;
    }
    if (move.isNone() && entry.key == key) {
        move = entry.move;
    }
    entry = TableEntry{key, move, static_cast<std::int16_t>(score), static_cast<std::int8_t>(depth),
                       bound};
}

void TranspositionTable::clear() {
    std::ranges::fill(entries_, TableEntry{});
}

}  // namespace kl::engine
