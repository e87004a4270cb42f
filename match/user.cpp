/*
 * Fills an account record from shared state, with login data from RegisterLogin and the pairing
 * from Connecting; the Blank constructor in the header reads neither.
 */
#include "match/user.h"

#include "accounts/register_login.h"
#include "lobby/connecting.h"

namespace kl {

User::User()
    : Username(Connecting::Username),
      enemyUsername(Connecting::enemyUsername),
      GameCode(Connecting::GameCode),
      isInGame(Connecting::isInGame),
      Password(RegisterLogin::Password),
      isLookingForGame(Connecting::isLookingForGame),
      Coins(RegisterLogin::Coins),
      isOnline(RegisterLogin::isOnline),
      CurrentGameLink(Connecting::CurrentGameLink) {}

}  // namespace kl
