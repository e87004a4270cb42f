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

bool MatchAccount::friendly() const {
    return offline_ || settings_.getInt(settings_keys::Friendly) != 0;
}

void MatchAccount::write() {
    if (offline_) {
        return;
    }
    store_.write(mainLink_, session_.username, ownAccountRecord(session_));
}

void MatchAccount::applyResult(bool won) {
    if (resultApplied_) {
        return;
    }
    resultApplied_ = true;
    if (!friendly()) {
        session_.coins = addCoins(session_.coins, won ? kCoinsPerMatch : -kCoinsPerMatch);
    }
    if (!won && session_.coins < 0) {
        session_.coins = 0;
    }
}

std::string MatchAccount::resultLine() const {
    if (friendly()) {
        return "no coins: friendly";
    }
    const int change = session_.coins - startingCoins_;
    if (change > 0) {
        return "+" + std::to_string(change) + " coins";
    }
    if (change < 0) {
        return "\u2212" + std::to_string(-change) + " coins";
    }
    return "0 coins";
}

void MatchAccount::takeLeavePenalty(bool resultsCount) {
    if (!friendly() && resultsCount && session_.coins >= 1) {
        session_.coins = addCoins(session_.coins, -kCoinsPerMatch);
    }
}

void MatchAccount::quitLater(bool resultsCount) {
    if (!friendly() && resultsCount) {
        session_.coins = addCoins(session_.coins, -kCoinsPerMatch);
    }
    session_.isLookingForGame = false;
    session_.isInGame = false;
    write();
}

void MatchAccount::goneAway(bool resultsCount) {
    // The penalty is taken in advance and given back on a timely return.
    takeLeavePenalty(resultsCount);
    session_.isOnline = false;
    write();
}

void MatchAccount::cameBack(bool resultsCount, bool wasAway) {
    if (!friendly() && wasAway && resultsCount &&
        addCoins(session_.coins, kCoinsPerMatch) == startingCoins_ && session_.coins >= 1) {
        session_.coins = addCoins(session_.coins, kCoinsPerMatch);
    }
    session_.isOnline = true;
    write();
}

}  // namespace kl
