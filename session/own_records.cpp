/*
 * Builds the two records this device writes about itself by copying fields out of the session
 * state. Both carry the two player names; coins and online state go only into the account record,
 * the move and chat only into the match record.
 */
#include "session/own_records.h"

namespace kl {

User ownAccountRecord(const SessionState& state) {
    User record;
    record.Username = state.username;
    record.enemyUsername = state.enemyUsername;
    record.GameCode = state.gameCode;
    record.isInGame = state.isInGame;
    // The hash text, none before a login; the owner key is not copied.
    record.Password = state.password;
    record.isLookingForGame = state.isLookingForGame;
    record.Coins = state.coins;
    record.isOnline = state.isOnline;
    record.CurrentGameLink = state.currentGameLink;
    return record;
}

GameUser ownMatchRecord(const SessionState& state) {
    GameUser record;
    record.Username = state.username;
    record.enemyUsername = state.enemyUsername;
    record.isMyTurn = state.isMyTurn;
    record.CurrentPieceId = state.currentPieceId;
    record.FinalMoveRow = state.finalMoveRow;
    record.FinalMoveColumn = state.finalMoveColumn;
    record.RoundTimer = state.roundTimer;
    record.iLostNow = state.iLostNow;
    record.playAgain = state.playAgain;
    record.currentMessage = state.currentMessage;
    return record;
}

}  // namespace kl
