#pragma once
// Coin balances stay within int: a change that would pass either end stops there, so an
// account at the top that wins keeps the top instead of wrapping to a large debt.

#include <limits>

namespace kl {

constexpr int addCoins(int balance, int change) {
    const long long sum = static_cast<long long>(balance) + change;
    if (sum > std::numeric_limits<int>::max()) {
        return std::numeric_limits<int>::max();
    }
    if (sum < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(sum);
}

}  // namespace kl
