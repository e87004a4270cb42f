#include "screens/menu/leaderboard.h"

#include <charconv>
#include <utility>

#include "screens/menu/coin_bands.h"
#include "screens/menu/name_scan.h"

namespace kl {

namespace {
constexpr std::string_view kCoinsKey = "Coins\":";

// The decimal integer at the start of `digits`; 0 when there is none.
int readCoins(std::string_view digits) {
    int value = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

// Most coins first, by exchanging entry i with every later entry that holds more coins.
// Equal counts keep the order this exchange pattern leaves. Indices are exchanged, not
// names, so the many exchanges of a long list stay cheap.
void sortByCoins(std::vector<int>& coins, std::vector<int>& order) {
    const std::size_t n = coins.size();
    for (std::size_t i = 0; i + 1 < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            if (coins[i] < coins[j]) {
                std::swap(coins[i], coins[j]);
                std::swap(order[i], order[j]);
            }
        }
    }
}
}  // namespace

std::vector<LeaderboardEntry> leaderboardEntries(std::string_view text) {
    std::vector<std::string> names(1);  // index 0 stays empty
    std::vector<int> coins(1, 0);
    NameScanner scanner(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (auto name = scanner.keyAt(i)) {
            if (names.size() > static_cast<std::size_t>(kMaxScannedNames)) {
                break;
            }
            names.push_back(std::move(*name));
            coins.push_back(0);
        }
        if (i + kCoinsKey.size() < text.size() && text.substr(i, kCoinsKey.size()) == kCoinsKey) {
            const std::size_t from = i + kCoinsKey.size();
            std::size_t comma = text.find(',', from);
            if (comma == std::string_view::npos) {
                comma = text.size();
            }
            if (names.size() > 1) {
                coins.back() = readCoins(text.substr(from, comma - from));
            }
            i = comma;  // the loop goes on after the ','
        }
    }
    std::vector<int> sortedCoins(coins.begin() + 1, coins.end());
    std::vector<int> order(sortedCoins.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        order[k] = static_cast<int>(k) + 1;
    }
    sortByCoins(sortedCoins, order);
    std::vector<LeaderboardEntry> out;
    out.reserve(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        out.push_back({std::move(names[static_cast<std::size_t>(order[k])]), sortedCoins[k]});
    }
    return out;
}

std::string leaderboardLine(int rank, const LeaderboardEntry& entry) {
    return std::to_string(rank) + ") " + entry.name + " - " + std::to_string(entry.coins) +
           rankTitle(entry.coins);
}

}  // namespace kl
