#pragma once
// Puts the whole shared state back to its process-start values. The running app never
// does this (the state lives from process start to end); tests do, between cases.

#include "accounts/register_login.h"
#include "lobby/connecting.h"
#include "match/match_flags.h"

inline void resetSharedState() {
    Connecting::Username = "default";
    Connecting::GameCode = "0";
    Connecting::isInGame = false;
    Connecting::enemyUsername = "default1";
    Connecting::isMyTurn = false;
    Connecting::CurrentPieceId = 0;
    Connecting::FinalMoveRow = 0;
    Connecting::FinalMoveColumn = 0;
    Connecting::RoundTimer = 90;
    Connecting::isLookingForGame = false;
    Connecting::CurrentGameLink.reset();
    RegisterLogin::Coins = 0;
    RegisterLogin::Password.reset();
    RegisterLogin::isOnline = false;
    MatchFlags::iLostNow = false;
    MatchFlags::playAgain = false;
    MatchFlags::currentMessage.clear();
}
