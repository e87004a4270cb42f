#pragma once
// A game store named by a record is outside input: it could send the match, and the
// store's token with it, to any server. Only the configured game stores are taken.

#include <optional>
#include <string>
#include <vector>

namespace kl {

// The configured store that `link` names (however its address is spelt); `chosen` when
// `link` is none or names no configured store.
std::optional<std::string> trustedGameStore(const std::optional<std::string>& link,
                                            const std::vector<std::string>& stores,
                                            std::optional<std::string> chosen);

}  // namespace kl
