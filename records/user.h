#pragma once
// The account record: one per registered player, kept in the account store under the
// player's user name.

#include <optional>
#include <string>

namespace kl {

struct User {
    std::string Username;
    std::string enemyUsername;
    std::string GameCode;
    bool isInGame = false;
    // The password hash text; none before a login (written as empty text, read from null).
    std::optional<std::string> Password;
    bool isLookingForGame = false;
    int Coins = 0;
    bool isOnline = false;
    // Base address of the game store for the next match; none until chosen (written as
    // empty text, read from null).
    std::optional<std::string> CurrentGameLink;

    bool operator==(const User&) const = default;
};

}  // namespace kl
