#pragma once
// Which game store a match uses. A game store named by a record is outside input: it could
// send the match, and the store's token with it, to any server. Only the configured game
// stores are taken.

#include <optional>
#include <string>
#include <vector>

namespace kl {

class Settings;

// The store for the next match, by the matches played ("MatchesPlayed", back to 0 past 50):
// up to 10 the first, 11 to 20 the second, ... 41 to 50 the fifth (the last one when fewer
// are configured). None when no store is configured.
std::optional<std::string> gameStoreForNextMatch(Settings& settings,
                                                 const std::vector<std::string>& stores);

// The configured store that `link` names (however its address is spelt); `chosen` when
// `link` is none or names no configured store.
std::optional<std::string> trustedGameStore(const std::optional<std::string>& link,
                                            const std::vector<std::string>& stores,
                                            std::optional<std::string> chosen);

}  // namespace kl
