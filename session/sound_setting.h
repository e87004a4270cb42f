#pragma once
// Whether the player's sound effects play: the sound switch ("Sfx") reads exactly 0 (an
// absent setting reads 0); -1, or any other value a setting file holds, is off.

#include "platform/settings.h"
#include "session/settings_keys.h"

namespace kl {

inline bool soundEffectsOn(const Settings& settings) {
    return settings.getInt(settings_keys::Sfx) == 0;
}

}  // namespace kl
