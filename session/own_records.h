#pragma once
// The device's own records as the session state says at this moment; later changes of the
// state do not touch a record already made.

#include "records/game_user.h"
#include "records/user.h"
#include "session/session_state.h"

namespace kl {

// The own account record, for the account store.
User ownAccountRecord(const SessionState& state);
// The own match record, for the game store.
GameUser ownMatchRecord(const SessionState& state);

}  // namespace kl
