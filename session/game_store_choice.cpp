#include "session/game_store_choice.h"

#include "platform/store_url.h"

namespace kl {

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
            return store;
        }
    }
    return chosen;
}

}  // namespace kl
