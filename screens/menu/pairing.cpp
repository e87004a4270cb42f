/*
 * Compares an account record with the seeker, asking the collator only once the plain field rules
 * have passed.
 */
#include "screens/menu/pairing.h"

#include "screens/menu/coin_bands.h"

namespace kl {

bool passesPairingTest(const User& record, const Seeker& seeker, const Collator& collator) {
    return passesPairingRules(record, seeker) &&
           collator.compare(record.Username, seeker.Username) > 0;
}

bool passesPairingRules(const User& record, const Seeker& seeker) {
    if (record.isInGame) {
        return false;
    }
    if (record.GameCode != seeker.GameCode) {
        return false;
    }
    if (!record.isLookingForGame) {
        return false;
    }
    if (record.Username == seeker.Username) {
        return false;
    }
    if (!record.isOnline) {
        return false;
    }
    // With a game code any two balances may meet; without one, both players must fall in the same
    // coin band.
    return !seeker.GameCode.empty() || coinBand(record.Coins) == coinBand(seeker.Coins);
}

}  // namespace kl
