#pragma once
// The pairing test: whether a looking device may claim the player of an account record.

#include <string>

#include "platform/collation.h"
#include "records/user.h"

namespace kl {

// The looking player as one interrogation sees it.
struct Seeker {
    std::string Username;
    std::string GameCode;  // empty: a random match
    int Coins = 0;         // the coins when the interrogation began
};

// The tests in their order: not in a game, the same game code (case-sensitive), looking,
// another player, online, the same coin band (random matches only), and a name that sorts
// after the seeker's, so only one of two players ever claims the other.
bool passesPairingTest(const User& record, const Seeker& seeker, const Collator& collator);
// All of those tests but the name order, which needs the collator (main thread only).
bool passesPairingRules(const User& record, const Seeker& seeker);

}  // namespace kl
