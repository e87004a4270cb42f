#pragma once

#include "platform/settings.h"

namespace kl {
// Keys of the per-device settings store.

namespace settings_keys {
// -1: music off; anything else, and absent: on.
inline constexpr const char* Music = "Music";
// -1: sound effects off; 0, and absent: on. Sounds play only when it reads exactly 0.
inline constexpr const char* Sfx = "Sfx";
inline constexpr const char* MatchesPlayed = "MatchesPlayed";
// 1 when the current match was sought with a game code, else 0.
inline constexpr const char* Friendly = "Friendly";
inline constexpr const char* LoginUsername = "LoginUsername";
inline constexpr const char* LoginPassword = "LoginPassword";
// The remembered account's owner key (64 hex digits), kept beside the two above when the
// login derived one; a store with owned records shows the account only to it.
inline constexpr const char* LoginOwnerKey = "LoginOwnerKey";
// 1: the board is turned so that the player of side 2 has its pieces at the bottom;
// 0: side 1 at the bottom on both devices. A session starts by setting 1 where the key is
// absent (on by default); a player's choice is kept. Absent reads as 0.
inline constexpr const char* MyPiecesAtBottom = "MyPiecesAtBottom";
// The computer's level for "Play the computer", 1 to 8; absent: 1.
inline constexpr const char* ComputerLevel = "ComputerLevel";
// A match with coins that this device opened and has not come back from to the menu: the
// player's name and the coins when it opened. A device that starts with them set was ended
// mid-match (the app killed, the machine off).
inline constexpr const char* OpenMatchUser = "OpenMatchUser";
inline constexpr const char* OpenMatchCoins = "OpenMatchCoins";
// 1 once that match was won: a device ended between the win and the booking of its coins
// is given the win at the next start, not charged the loss.
inline constexpr const char* OpenMatchWon = "OpenMatchWon";
}  // namespace settings_keys

// Whether sounds play: the sound switch ("Sfx") reads exactly 0 (absent reads 0).
inline bool soundsOn(const Settings& settings) {
    return settings.getInt(settings_keys::Sfx) == 0;
}

}  // namespace kl
