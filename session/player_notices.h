#pragma once
// What a screen tells a player whose window is not in front, in one call:
//     notifyPlayer(services_, notice_texts::YourTurn);
// The notice's sound follows the sound switch ("Sfx"); a window in front gets nothing.

#include "platform/services.h"
#include "session/settings_keys.h"

namespace kl {

namespace notice_texts {
inline constexpr const char* MatchFound = "Match found";
inline constexpr const char* YourTurn = "Your turn";
inline constexpr const char* OpponentLeft = "Opponent left";
inline constexpr const char* YouWon = "You won";
inline constexpr const char* YouLost = "You lost";
}  // namespace notice_texts

// Returns whether a notice was given.
inline bool notifyPlayer(const Services& services, const char* text) {
    return services.notices.notify(text, soundsOn(services.settings));
}

}  // namespace kl
