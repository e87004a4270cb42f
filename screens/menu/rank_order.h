#pragma once
// The leaderboard's order: most coins first, by exchanging entry i with every later entry
// that holds more coins (i from the first, each later j in turn). Equal counts are never
// exchanged directly; their final order is the one that exchange pattern leaves. Computed
// in O(n log n), not by the exchanges themselves.

#include <cstddef>
#include <vector>

namespace kl {

// The indices of `coins` in rank order.
std::vector<std::size_t> rankOrder(const std::vector<int>& coins);

}  // namespace kl
