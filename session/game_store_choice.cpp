/*
 * Picks a match's game store from the configured list, either by the played-matches counter or by
 * matching a link against the list.
 */
#include "session/game_store_choice.h"

#include <algorithm>

#include "platform/settings.h"
#include "platform/store_url.h"
#include "session/settings_keys.h"

namespace kl {

std::optional<std::string> gameStoreForNextMatch(Settings& settings,
                                                 const std::vector<std::string>& stores) {
    // Reset before the counter is read below, so 51 counts as 0 and gives the first store.
    if (settings.getInt(settings_keys::MatchesPlayed) > 50) {
        settings.setInt(settings_keys::MatchesPlayed, 0);
    }
    if (stores.empty()) {
        return std::nullopt;
    }
    const int played = settings.getInt(settings_keys::MatchesPlayed);
    // 11 and 20 both give index 1, 21 gives 2; the first branch also keeps a negative count from
    // becoming a huge index.
    const std::size_t index = played <= 10 ? 0 : static_cast<std::size_t>((played - 1) / 10);
    return stores[std::min(index, stores.size() - 1)];
}

std::optional<std::string> trustedGameStore(const std::optional<std::string>& link,
                                            const std::vector<std::string>& stores,
                                            std::optional<std::string> chosen) {
    const auto named = link ? parseStoreUrl(*link) : std::nullopt;
    if (!named) {
        return chosen;
    }
    for (const std::string& store : stores) {
        const auto configured = parseStoreUrl(store);
        if (configured && configured->origin == named->origin && configured->path == named->path) {
            // Returns the configured spelling, not the link's own text.
            return store;
        }
    }
    return chosen;
}

}  // namespace kl
