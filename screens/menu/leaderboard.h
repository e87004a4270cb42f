#pragma once
// The leaderboard's reading of the whole account store's text: the names of the name scan
// with the coins that follow each, ordered from most to fewest coins.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kl {

struct LeaderboardEntry {
    std::string name;
    int coins = 0;
};

// Entries in rank order. A record without a readable `Coins` value
// shows 0; coins before the first name are not kept.
std::vector<LeaderboardEntry> leaderboardEntries(std::string_view storeText);

// Ranks down a list in rank order: equal coins share the rank of the first of them, and a
// smaller count's rank counts every entry above it (1, 1, 3).
class RankCounter {
  public:
    // The rank of the next entry.
    std::size_t next(int coins) {
        ++counted_;
        if (counted_ == 1 || coins != lastCoins_) {
            rank_ = counted_;
            lastCoins_ = coins;
        }
        return rank_;
    }
    std::size_t counted() const { return counted_; }

  private:
    std::size_t counted_ = 0;
    std::size_t rank_ = 0;
    int lastCoins_ = 0;
};

// "3) name - 1200 (Amateur)".
std::string leaderboardLine(int rank, const LeaderboardEntry& entry);

}  // namespace kl
