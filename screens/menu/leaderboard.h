#pragma once
// The leaderboard's reading of the whole account store's text: the names of the name scan
// with the coins that follow each, ordered from most to fewest coins.

#include <string>
#include <string_view>
#include <vector>

namespace kl {

struct LeaderboardEntry {
    std::string name;
    int coins = 0;
};

// Entries in rank order (rank = index + 1). A record without a readable `Coins` value
// shows 0; coins before the first name are not kept.
std::vector<LeaderboardEntry> leaderboardEntries(std::string_view storeText);

// "3) name - 1200 (Amateur)".
std::string leaderboardLine(int rank, const LeaderboardEntry& entry);

}  // namespace kl
