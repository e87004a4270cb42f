#pragma once
// The account record: one per registered player, kept in the account store under the
// player's user name.

#include <optional>
#include <string>

namespace kl {

struct User {
    // Every field from the shared state at this moment; later changes of the shared state
    // do not touch the record.
    User();

    struct Blank {};
    // Every field at its type's default (empty text, false, 0, none): the start of a
    // record read from text, where a member the text lacks keeps that value.
    explicit User(Blank) {}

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
