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

    // The result's coins, once however often asked: an advance taken for staying away is
    // given back first (the result settles it), then 100 won or lost, a loss never below 0.
    void applyResult(bool won);
    // What the result brings, counted from the match's start, the same before and after it
    // is applied: "+100 coins", "\u2212100 coins", "0 coins", "no coins: friendly".
    std::string resultLine(bool won) const;

    // Leaving with the leave button: 100 while results count and there are coins.
    void takeLeavePenalty(bool resultsCount);
    // Two seconds after the app was told to quit: 100 while results count; the player is
    // neither looking nor in a game any more.
    void quitLater(bool resultsCount);
    // The app lost focus: 100 in advance while results count and there are coins; offline.
    void goneAway(bool resultsCount);
    // Back: an advance still held comes back, whatever the coins are now.
    void cameBack();
    bool advanceHeld() const { return advanceHeld_; }

    void write();

  private:
    SessionState& session_;
    RecordStore& store_;
    std::string mainLink_;
    const Settings& settings_;
    bool offline_;
    int startingCoins_ = 0;
    bool resultApplied_ = false;
    // The 100 taken in advance on going away, not yet given back or settled by a result.
    bool advanceHeld_ = false;

    int coinsAfterResult(bool won) const;
};

}  // namespace kl
