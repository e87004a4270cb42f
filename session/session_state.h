#pragma once
// The state the three screens share for the life of the app: who is logged in, whom they
// play, the move in progress and the match flags. One object, owned by the app's session
// and handed to each controller through its context; read and written on the main thread
// only. A fresh one holds the values the app starts with.

#include <optional>
#include <string>

namespace kl {

struct SessionState {
    // Who plays, whom and how.
    std::string username = "default";
    std::string gameCode = "0";
    bool isInGame = false;
    std::string enemyUsername = "default1";
    bool isLookingForGame = false;
    // Base address of the game store for the next match; none until the store is chosen.
    std::optional<std::string> currentGameLink;

    // The move in progress, as this device's match record carries it.
    bool isMyTurn = false;
    int currentPieceId = 0;
    int finalMoveRow = 0;
    int finalMoveColumn = 0;
    int roundTimer = 90;

    // The account.
    int coins = 0;
    // The password hash text that every write of the own account record carries; none
    // before a login or registration. Never the password itself.
    std::optional<std::string> password;
    // The account's owner key, derived from the password on this device: the own records'
    // requests carry it to the store. None before a login or registration, and after an
    // automatic login of a profile that remembered none.
    std::optional<std::string> ownerKey;
    bool isOnline = false;

    // The match flags: this device has lost (set by the match loop, cleared when a match
    // starts), asks for a rematch, and the last quick-chat phrase it sent.
    bool iLostNow = false;
    bool playAgain = false;
    std::string currentMessage;
};

}  // namespace kl
