/*
 * Reads names and coins out of the raw text in one pass, without parsing it as JSON. The two lists
 * grow together, so a coin value goes to the latest name found; rankOrder then gives the order in
 * which the entries are built.
 */
#include "screens/menu/leaderboard.h"

#include <charconv>
#include <utility>

#include "screens/menu/coin_bands.h"
#include "screens/menu/name_scan.h"
#include "screens/menu/rank_order.h"

namespace kl {

namespace {
constexpr std::string_view kCoinsKey = "Coins\":";

// The decimal integer at the start of `digits`; 0 when there is none.
int readCoins(std::string_view digits) {
    int value = 0;
    // from_chars leaves value untouched when there is no number or it does not fit an int, so both
    // give 0.
    std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return value;
}

}  // namespace

std::vector<LeaderboardEntry> leaderboardEntries(std::string_view text) {
    std::vector<std::string> names(1);  // index 0 stays empty
    std::vector<int> coins(1, 0);
    NameScanner scanner(text);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (auto name = scanner.keyAt(i)) {
            names.push_back(std::move(*name));
            coins.push_back(0);
        }
        if (i + kCoinsKey.size() < text.size() && text.substr(i, kCoinsKey.size()) == kCoinsKey) {
            const std::size_t from = i + kCoinsKey.size();
            std::size_t comma = text.find(',', from);
            // Without a further comma the value runs to the end of the text; readCoins stops at
            // the first character that is not a digit.
            if (comma == std::string_view::npos) {
                comma = text.size();
            }
            if (names.size() > 1) {
                coins.back() = readCoins(text.substr(from, comma - from));
            }
            i = comma;  // the loop goes on after the ','
        }
    }
    // Drops the placeholder at index 0, which is why counts[k] belongs to names[k + 1] below.
    const std::vector<int> counts(coins.begin() + 1, coins.end());
    std::vector<LeaderboardEntry> out;
    out.reserve(counts.size());
    for (const std::size_t k : rankOrder(counts)) {
        out.push_back({std::move(names[k + 1]), counts[k]});
    }
    return out;
}

std::string leaderboardLine(int rank, const LeaderboardEntry& entry) {
    return std::to_string(rank) + ") " + entry.name + " - " + std::to_string(entry.coins) +
           rankTitle(entry.coins);
}

}  // namespace kl
