#pragma once
// What a match does to the player's account: the coins of the result, the 100 taken for
// leaving, quitting or staying away (none of it in a friendly match), and the account
// record written after each change. An offline match (against the computer) is friendly and
// writes nothing.

#include <string>

#include "platform/settings.h"
#include "records/record_store.h"
#include "session/session_state.h"

namespace kl {

class MatchAccount {
  public:
    static constexpr int kCoinsPerMatch = 100;

    MatchAccount(SessionState& session, RecordStore& store, std::string mainLink,
                 const Settings& settings, bool offline = false);

    // The match starts: the coins it is counted from.
    void start() { startingCoins_ = session_.coins; }
    bool friendly() const;

    // The result's coins, once however often asked: 100 won or lost, a loss never below 0.
    void applyResult(bool won);
    // The coins the match brought, counted from its start (an advance penalty kept for
    // staying away is part of it): "+100 coins", "−100 coins", "no coins: friendly".
    std::string resultLine() const;

    // Leaving with the leave button: 100 while results count and there are coins.
    void takeLeavePenalty(bool resultsCount);
    // Two seconds after the app was told to quit: 100 while results count; the player is
    // neither looking nor in a game any more.
    void quitLater(bool resultsCount);
    // The app lost focus: 100 in advance while results count and there are coins; offline.
    void goneAway(bool resultsCount);
    // Back in time: the advance comes back when it was taken from this match's coins.
    void cameBack(bool resultsCount, bool wasAway);

    void write();

  private:
    SessionState& session_;
    RecordStore& store_;
    std::string mainLink_;
    const Settings& settings_;
    bool offline_;
    int startingCoins_ = 0;
    bool resultApplied_ = false;
};

}  // namespace kl
