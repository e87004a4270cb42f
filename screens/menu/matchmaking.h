#pragma once
// Matchmaking: a looking player's way to a pairing, as one state machine.
//
// Play starts looking. An interrogation every 5 seconds reads the looking players (the whole
// store when it answers no queries) and reads a few passing ones again; one that passes the
// pairing test on that fresh read is claimed at the next 1-second tick (the claimer's half,
// claim.cpp). A claim of this device that arrives in its own record is taken up (the
// claimed half, matchmaking.cpp). Each state holds the tags and counters it needs, so a
// claim and a taking-up never run at once and no answer outlives the state it was meant for.
//
// Records arrive through `ownRecordArrived` and `targetRecordArrived`, whatever brought
// them. While looking the own record is watched, and while a claim awaits its answer the
// claimed player's record is: a change the store pushes is read at once (with its tag), and
// the 1-second poll of a record is skipped while its watch is live. A store that does not
// stream is polled as before, so a device that only polls pairs with this one all the same.
//
// A store that does not answer stops the search (no interrogation, no claim) and says so in
// the search line until the own record's poll is answered again. Own reads are believed only
// once they show the last own write (or a claim made on top of it, or one whose claimer says
// so): a record left by an earlier match, read before that write landed, pairs nobody.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/timers.h"
#include "records/conditional.h"
#include "records/game_user.h"
#include "records/record_watch.h"
#include "records/user.h"
#include "screens/menu/interrogation.h"
#include "session/controller_context.h"

namespace kl {

namespace matchmaking_state {

// Not looking: the menu is idle (or quitting).
struct Idle {};

struct Looking {
    int dotCount = 0;    // the searching line's dots, 0 to 3
    std::string ownTag;  // the own record's tag as last seen; empty until a read said it
    std::optional<Candidate> found;  // claimed at the next tick
};

// The claimer's half, in steps that cannot cross with another device's.
struct Claiming {
    // This device's own record is taken (in a game with the player), on the tag it was last
    // seen with, so a claim of this device and its claim of another cannot both land.
    struct TakingOwn {
        std::string ownTag;
    };
    // The player's record gets the claim, on the tag it was read with. It is a proposal (the
    // player is still looking) until the player's device takes it up.
    struct Proposing {};
    // The player's record is read every second for the answer.
    struct AwaitingAnswer {
        std::string proposalTag;  // the proposal's tag as last seen
        double proposedAt = 0.0;
    };
    // A proposal nobody took up within 10 seconds is withdrawn on its tag, so the withdrawal
    // and the answer cannot both land; one that does not land goes back to awaiting.
    struct Withdrawing {
        AwaitingAnswer proposal;
    };
    // A claim that failed gives the own record back to looking, again on its tag.
    struct Releasing {};
    using Step = std::variant<TakingOwn, Proposing, AwaitingAnswer, Withdrawing, Releasing>;

    Candidate enemy;
    std::uint64_t attempt = 0;    // each claim's number: answers of an earlier one are dropped
    bool requestPending = false;  // the step's request is on its way; the tick waits for it
    Step step;
};

// The claimed half: another device's proposal is being taken up on its tag.
struct Claimed {
    std::string claimer;
};

// The pairing holds; the session state names the opponent and the game store.
struct Paired {
    std::string enemy;
};

}  // namespace matchmaking_state

using MatchmakingState =
    std::variant<matchmaking_state::Idle, matchmaking_state::Looking, matchmaking_state::Claiming,
                 matchmaking_state::Claimed, matchmaking_state::Paired>;

// What matchmaking asks of the screen that shows it.
class MatchmakingScreen {
  public:
    virtual ~MatchmakingScreen() = default;
    // The state changed: searchLine() and stopLookingResponds() may say something new.
    virtual void matchmakingChanged() = 0;
    // Paired (the session state names the opponent): the match opens. Asked again at each
    // interrogation tick while paired and no match is shown.
    virtual void openMatch() = 0;
};

class Matchmaking {
  public:
    // `timers` are the screen's: the two repeating calls and every answer run on them.
    Matchmaking(const ControllerContext& context, Timers& timers, MatchmakingScreen& screen);

    // The two repeating calls (the interrogation every 5 s, the tick every second); they run
    // until the screen closes and do nothing while idle.
    void startTicks();
    bool ticking() const;

    // Looking starts: the own record says so (the session's game code is the one sought).
    void start();
    // Back to idle: a proposal still standing is withdrawn (not awaited).
    void stop();

    // The own account record as the session state says now. Own-record reads sent before it
    // are dropped when they answer.
    void writeOwnRecord();

    // The game store for the next match: ten matches per configured store.
    void chooseGameStore();

    // Arrivals. The own account record (a poll, a push): a claim of this device is taken up.
    void ownRecordArrived(const TaggedUser& own);
    // The claimed player's account record while the claim awaits an answer.
    void targetRecordArrived(const TaggedUser& target);
    // The claimed player's match record: a device that does not answer proposals shows it has
    // taken the claim up by opening the match.
    void targetMatchRecordArrived(const std::string& target, const GameUser& record);

    // The read-only view: the state, and what the screen shows of it.
    const MatchmakingState& state() const { return state_; }
    bool idle() const { return std::holds_alternative<matchmaking_state::Idle>(state_); }
    // The player found on a fresh read, about to be claimed or being claimed; nullptr when
    // none.
    const User* found() const;
    // "Looking for an enemy...", "Found enemy!(name)\nConnecting..." or, while the store
    // does not answer, the connection line; empty while idle.
    std::string searchLine() const;
    // The last own-record read failed (no answer); cleared by the next one answered.
    bool storeUnreachable() const { return storeUnreachable_; }
    // The watches that run now, for tests: of the own record, of the claimed player's.
    const RecordWatch& ownWatch() const { return ownWatch_; }
    const RecordWatch& targetWatch() const { return targetWatch_; }
    // Stop looking responds only while nobody is found.
    bool stopLookingResponds() const;
    const LobbyCounts& lastInterrogation() const { return interrogation_.lastCounts(); }

  private:
    template <typename F>
    auto guard(F f) const {
        return timers_.guard(std::move(f));
    }
    matchmaking_state::Looking* looking();
    bool canClaim(const matchmaking_state::Looking& looking) const;
    // The claim of that number while at step S; nullptr when another state or step holds.
    template <typename S>
    matchmaking_state::Claiming* claimingAt(std::uint64_t attempt);
    void changed();

    // The repeating calls (matchmaking.cpp).
    void interrogate();
    void tick();
    void pollOwnRecord();
    bool watching(const RecordWatch& watch) const { return watch.state() == WatchState::Watching; }
    // Starts and ends the two watches as the state asks: the own record's while looking or
    // claiming, the claimed player's while its answer is awaited.
    void syncWatches();
    // A read of the own record with this write's content seen lets own reads count again.
    bool showsOwnWrite(const User& record) const;
    // An own record that names a claimer before the own write was seen pairs only when the
    // claimer's record says it is in a match with this player now.
    void confirmClaimer(const TaggedUser& own);
    // The claimed half: a proposal of this device is taken up on its tag.
    void takeUpClaim(const User& proposal, const std::string& etag);
    void paired(const std::string& enemy, const std::optional<std::string>& gameLink);
    std::optional<std::string> gameStoreNamedBy(const User& record) const;
    // Looking again (from any state), with the own record's tag when a write just gave it.
    matchmaking_state::Looking& lookAgain(std::string ownTag = {});

    // The claimer's half (claim.cpp).
    void startClaim(matchmaking_state::Looking& looking);
    void takeOwnRecord(std::uint64_t attempt);
    void claimWritten(std::uint64_t attempt, const WriteAnswer& answer);
    void claimTick(matchmaking_state::Claiming& claim);
    void readTargetRecord(matchmaking_state::Claiming& claim);
    void withdrawClaim(matchmaking_state::Claiming& claim);
    void releaseOwnRecord(matchmaking_state::Claiming& claim);
    void backToLooking(std::string ownTag);
    User ownRecordWith(bool inGame, const std::string& enemy, bool looking) const;

    ControllerContext context_;
    SessionState& session_;
    Timers& timers_;
    MatchmakingScreen& screen_;
    TimerHandle interrogationTimer_;
    TimerHandle tickTimer_;
    MatchmakingState state_;
    // Candidates while looking. It outlives a claim: a claim that fails reads the next
    // spare player of the last interrogation at once.
    Interrogation interrogation_;
    std::uint64_t claims_ = 0;

    // Own-record reads are numbered; one answered after a later one was applied, or sent
    // before the last write of the own record, is an older state and dropped. The own record
    // is written in every state (idle included), so these are no state's own.
    std::uint64_t ownReadsSent_ = 0;
    std::uint64_t ownReadApplied_ = 0;
    std::uint64_t ownReadsBeforeWrite_ = 0;
    // The last plain write of the own record, until a read shows it landed.
    std::optional<User> ownWriteUnseen_;
    bool confirmingClaimer_ = false;
    bool storeUnreachable_ = false;

    RecordWatch ownWatch_;
    RecordWatch targetWatch_;
    std::string targetWatched_;
};

}  // namespace kl
