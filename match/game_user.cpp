/*
 * Initialises a match record from shared state: the pairing, last move and round timer from
 * Connecting, the flags and quick-chat text from MatchFlags, so both must be current beforehand.
 */
#include "match/game_user.h"

#include "lobby/connecting.h"
#include "match/match_flags.h"

namespace kl {

GameUser::GameUser()
    : Username(Connecting::Username),
      enemyUsername(Connecting::enemyUsername),
      isMyTurn(Connecting::isMyTurn),
      CurrentPieceId(Connecting::CurrentPieceId),
      FinalMoveRow(Connecting::FinalMoveRow),
      FinalMoveColumn(Connecting::FinalMoveColumn),
      RoundTimer(Connecting::RoundTimer),
      iLostNow(MatchFlags::iLostNow),
      playAgain(MatchFlags::playAgain),
      currentMessage(MatchFlags::currentMessage) {}

}  // namespace kl
