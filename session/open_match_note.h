#pragma once
// The note of a match with coins that this device opened and has not come back from: made
// when a match opens (a rematch too, with the coins it opens with), forgotten back at the
// menu. A device that starts with the note was ended mid-match and pays the loss then.

#include "platform/settings.h"
#include "session/session_state.h"
#include "session/settings_keys.h"

namespace kl {

inline void forgetOpenMatch(Settings& settings) {
    settings.remove(settings_keys::OpenMatchUser);
    settings.remove(settings_keys::OpenMatchCoins);
    settings.remove(settings_keys::OpenMatchWon);
}

inline void noteOpenMatch(Settings& settings, const SessionState& session) {
    if (settings.getInt(settings_keys::Friendly) == 1 || !session.gameCode.empty()) {
        return;  // no coins at stake
    }
    settings.remove(settings_keys::OpenMatchWon);
    // The name last: a device ended between the two leaves no note.
    settings.setInt(settings_keys::OpenMatchCoins, session.coins);
    settings.setString(settings_keys::OpenMatchUser, session.username);
}

}  // namespace kl
