#pragma once
// The pairing test: whether a looking device may claim the player of an account record.

#include <string>
#include <string_view>
#include <vector>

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

// The numbers (1 to `count`) of the scanned names whose fresh record is worth reading:
// those whose record in the whole-store text already passes the pairing test. When the
// text is not JSON, every name.
std::vector<int> plausibleCandidates(std::string_view storeText, int count,
                                     const std::vector<std::size_t>& recordStarts,
                                     const Seeker& seeker, const Collator& collator);

}  // namespace kl
