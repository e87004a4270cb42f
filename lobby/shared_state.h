#pragma once
// Puts the whole shared state back to its process-start values. The running app never
// does this (the state lives from process start to end); tests do, between cases. The
// start values are written once, in the state structs, so a new field is reset with them.

#include "accounts/register_login.h"
#include "lobby/connecting.h"
#include "match/match_flags.h"

namespace kl {

inline void resetSharedState() {
    Connecting::sharedState = ConnectingState{};
    RegisterLogin::sharedState = RegisterLoginState{};
    MatchFlags::sharedState = MatchFlagsState{};
}

}  // namespace kl
