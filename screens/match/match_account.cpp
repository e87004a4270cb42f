/*
 * Turns the events of a match into changes of the session's coins and flags, and writes the
 * account record from the session. `advanceHeld_` links the paths: going away may take a stake
 * early, and coming back, leaving, quitting or the result then settles it, so it is not taken
 * twice.
 */
#include "screens/match/match_account.h"

#include "session/coins.h"
#include "session/own_records.h"
#include "session/settings_keys.h"

namespace kl {

MatchAccount::MatchAccount(SessionState& session, RecordStore& store, std::string mainLink,
                           const Settings& settings, bool offline)
    : session_(session),
      store_(store),
      mainLink_(std::move(mainLink)),
      settings_(settings),
      offline_(offline) {}

// Read from the settings at each call; an offline match is friendly whatever they say.
bool MatchAccount::friendly() const {
    return offline_ || settings_.getInt(settings_keys::Friendly) != 0;
}

void MatchAccount::write() {
    if (offline_) {
        return;
    }
    store_.write(mainLink_, session_.username, ownAccountRecord(session_));
}

// With 250 coins and 100 held, 150 remain: a win gives 150 + 100 + 100 = 350, a loss 150 + 100 -
// 100 = 150. A loss from 50 ends at 0.
int MatchAccount::coinsAfterResult(bool won) const {
    int coins = advanceHeld_ ? addCoins(session_.coins, kCoinsPerMatch) : session_.coins;
    if (!friendly()) {
        coins = addCoins(coins, won ? kCoinsPerMatch : -kCoinsPerMatch);
    }
    return !won && coins < 0 ? 0 : coins;
}

void MatchAccount::applyResult(bool won) {
    if (resultApplied_) {
        return;
    }
    resultApplied_ = true;
    session_.coins = coinsAfterResult(won);
    advanceHeld_ = false;
}

std::string MatchAccount::resultLine(bool won) const {
    if (friendly()) {
        return "no coins: friendly";
    }
    // Before the result is applied the sum is worked out, afterwards the session has it. A loss
    // from 50 coins shows 50 lost, not 100.
    const int change = (resultApplied_ ? session_.coins : coinsAfterResult(won)) - startingCoins_;
    if (change > 0) {
        return "+" + std::to_string(change) + " coins";
    }
    if (change < 0) {
        return "\u2212" + std::to_string(-change) + " coins";
    }
    return "0 coins";
}

// Changes the session only; unlike `quitLater` it writes no record.
void MatchAccount::takeLeavePenalty(bool resultsCount) {
    if (advanceHeld_) {
        advanceHeld_ = false;  // the 100 taken on going away is this match's stake
        return;
    }
    if (!friendly() && resultsCount && session_.coins >= 1) {
        session_.coins = addCoins(session_.coins, -kCoinsPerMatch);
    }
}

void MatchAccount::quitLater(bool resultsCount) {
    if (advanceHeld_) {
        advanceHeld_ = false;  // quitting while away: the advance is the one stake paid
    } else if (!friendly() && resultsCount) {
        session_.coins = addCoins(session_.coins, -kCoinsPerMatch);
    }
    session_.isLookingForGame = false;
    session_.isInGame = false;
    write();
}

void MatchAccount::goneAway(bool resultsCount) {
    // Taken in advance and given back on a timely return (or settled by the result).
    if (!advanceHeld_ && !resultApplied_ && !friendly() && resultsCount && session_.coins >= 1) {
        session_.coins = addCoins(session_.coins, -kCoinsPerMatch);
        advanceHeld_ = true;
    }
    // Set before `write`, which builds the record from the session.
    session_.isOnline = false;
    write();
}

void MatchAccount::cameBack() {
    if (advanceHeld_) {
        session_.coins = addCoins(session_.coins, kCoinsPerMatch);
        // Cleared so that a second return adds nothing.
        advanceHeld_ = false;
    }
    session_.isOnline = true;
    write();
}

}  // namespace kl
