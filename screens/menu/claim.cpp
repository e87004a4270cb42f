// The claimer's half of matchmaking: the claim of a looking player, in the steps of
// matchmaking_state::Claiming. The match opens once the player's record says the claim was
// taken up (or, for a device that does not answer proposals, once its match record names
// this player). A store that gives no tags gets the same steps as plain writes.

#include "records/record_json.h"
#include "screens/menu/matchmaking.h"
#include "session/own_records.h"

namespace kl {

using namespace matchmaking_state;
using TakingOwn = Claiming::TakingOwn;
using Proposing = Claiming::Proposing;
using AwaitingAnswer = Claiming::AwaitingAnswer;
using Withdrawing = Claiming::Withdrawing;
using Releasing = Claiming::Releasing;

namespace {
// How long a proposal may stand unanswered. After it claimTick reads the player's record even
// under a live watch, and targetRecordArrived withdraws the claim if the record still says
// looking.
constexpr double kAnswerSeconds = 10.0;

// The name alone is not enough: releaseOwnRecord writes isInGame as false but leaves an enemy name
// in the record.
bool namesAsPaired(const User& record, const std::string& enemy) {
    return record.isInGame && record.enemyUsername == enemy;
}
}  // namespace

// Returns the claim only if it is still the same attempt and still at step S, else null. The
// callbacks here ask it before they act, so an answer that outlives its step is dropped: one sent
// for attempt 3 finds nothing once attempt 4 has begun.
template <typename S>
Claiming* Matchmaking::claimingAt(std::uint64_t attempt) {
    auto* claim = std::get_if<Claiming>(&state_);
    return claim != nullptr && claim->attempt == attempt && std::holds_alternative<S>(claim->step)
               ? claim
               : nullptr;
}

// Works on a copy of the session, so session_ itself stays as it was while a claim is only being
// tried.
User Matchmaking::ownRecordWith(bool inGame, const std::string& enemy, bool looking) const {
    SessionState state = session_;
    state.isInGame = inGame;
    state.enemyUsername = enemy;
    state.isLookingForGame = looking;
    return ownAccountRecord(state);
}

// Needs looking.found to be set. The candidate and the own tag are copied out before state_ is
// assigned, since that assignment would end a Looking held there.
void Matchmaking::startClaim(Looking& looking) {
    const std::uint64_t attempt = ++claims_;
    Claiming claim;
    claim.enemy = *looking.found;
    claim.attempt = attempt;
    // Set from the start, so that claimTick leaves the claim alone until the first write has its
    // answer.
    claim.requestPending = true;
    claim.step = TakingOwn{looking.ownTag};
    // Asked before the move below, which may leave claim.enemy.tag empty.
    const bool tagged = !claim.enemy.tag.empty();
    state_ = std::move(claim);
    changed();
    if (tagged) {
        takeOwnRecord(attempt);
        return;
    }
    // A store without tags cannot refuse a write over a claim of this device: the own
    // record is read just before, and a claim found there is taken up instead.
    context_.store.readUserTagged(context_.settings.mainLink, session_.username,
                                  guard([this, attempt](TaggedUser own) {
                                      if (claimingAt<TakingOwn>(attempt) == nullptr) {
                                          return;
                                      }
                                      // A record in game under this player's own name is not taken
                                      // for a claim by somebody else.
                                      if (own.result == ReadResult::Found && own.record.isInGame &&
                                          own.record.enemyUsername != session_.username) {
                                          lookAgain();
                                          ownRecordArrived(own);
                                          return;
                                      }
                                      // Also reached when the read failed or found no record; only
                                      // a claim by another player stops this step.
                                      takeOwnRecord(attempt);
                                  }));
}

// Binds the own record to the enemy first, and proposes only once that write has landed. The state
// must be Claiming at step TakingOwn, or std::get throws. The write holds only if the own record
// still has the tag it was last seen with.
void Matchmaking::takeOwnRecord(std::uint64_t attempt) {
    const Claiming& claim = std::get<Claiming>(state_);
    context_.store.writeIf(
        context_.settings.mainLink, session_.username,
        ownRecordWith(true, claim.enemy.record.Username, false),
        WriteCondition::matching(std::get<TakingOwn>(claim.step).ownTag),
        guard([this, attempt](WriteAnswer answer) {
            // Noted even if the claim is gone by now: own reads sent up to this point may still
            // bring the record as it stood before the write.
            ownReadsBeforeWrite_ = ownReadsSent_;
            Claiming* claim = claimingAt<TakingOwn>(attempt);
            if (claim == nullptr) {
                return;
            }
            claim->requestPending = false;
            if (answer.outcome == WriteAnswer::Outcome::Conflict) {
                // Changed since it was seen: a claim of this device, or an own write.
                lookAgain();
                // The conflict answer carries the record that stands in the store, so no further
                // read is needed to see who changed it.
                ownRecordArrived(answer.current);
                // ownRecordArrived may have left the looking state, for instance by taking up the
                // claim it found; only a player still looking goes on with a spare.
                if (const Looking* l = looking()) {
                    backToLooking(l->ownTag);
                }
                return;
            }
            // A failed write may have landed all the same, so the own record is released through a
            // fresh read instead of being taken as unchanged.
            if (answer.outcome == WriteAnswer::Outcome::Failed ||
                answer.outcome == WriteAnswer::Outcome::Refused) {
                releaseOwnRecord(*claim);
                return;
            }
            claim->step = Proposing{};
            claim->requestPending = true;
            // Starts from the record as it was read, so the fields not set below go back
            // unchanged.
            User proposal = claim->enemy.record;
            proposal.isInGame = true;
            proposal.enemyUsername = session_.username;
            // Stays true while the proposal is unanswered. The other side's answer is the same
            // pairing with this flag false, which is what targetRecordArrived looks for.
            proposal.isLookingForGame = true;
            proposal.CurrentGameLink = session_.currentGameLink;
            // Matching the tag of the fresh read makes the proposal fail if the player was claimed
            // or changed since then.
            context_.store.writeIf(
                context_.settings.mainLink, proposal.Username, proposal,
                WriteCondition::matching(claim->enemy.tag),
                guard([this, attempt](WriteAnswer written) { claimWritten(attempt, written); }));
        }));
}

// Handles the answer to the proposal. A conflict or a refusal frees the own record; a failed write
// waits just like a written one. The waiting time runs from the arrival of this answer, not from
// the sending.
void Matchmaking::claimWritten(std::uint64_t attempt, const WriteAnswer& answer) {
    Claiming* claim = claimingAt<Proposing>(attempt);
    if (claim == nullptr) {
        return;
    }
    claim->requestPending = false;
    if (answer.outcome == WriteAnswer::Outcome::Conflict) {
        releaseOwnRecord(*claim);  // the player changed since it was read: look on
        return;
    }
    if (answer.outcome == WriteAnswer::Outcome::Refused) {
        // The store does not let this device claim that player: another one, then.
        context_.services.log.write("lobby: claim of " + claim->enemy.record.Username +
                                    " refused: " + answer.reason);
        releaseOwnRecord(*claim);
        return;
    }
    // Written, or no answer (it may have landed): the player's record tells which.
    claim->step = AwaitingAnswer{answer.etag, context_.services.clock.now()};
    syncWatches();
}

// Moves a claim on when no answer is due to do so. Releasing with nothing pending means that the
// last release did not succeed, so it starts over; TakingOwn, Proposing and Withdrawing move only
// by their own answers.
void Matchmaking::claimTick(Claiming& claim) {
    if (claim.requestPending) {
        return;
    }
    if (std::holds_alternative<Releasing>(claim.step)) {
        releaseOwnRecord(claim);
        return;
    }
    if (!std::holds_alternative<AwaitingAnswer>(claim.step)) {
        return;
    }
    const auto& awaiting = std::get<AwaitingAnswer>(claim.step);
    // With a proposal noted at 100.0, a tick at 109.9 still leaves the answer to the watch, and
    // one at 110.0 reads the record.
    const bool answerDue = context_.services.clock.now() - awaiting.proposedAt >= kAnswerSeconds;
    // A live watch brings the answer; past the answer's time the record is read to withdraw.
    if (!watching(targetWatch_) || answerDue) {
        readTargetRecord(claim);
    }
    const std::uint64_t attempt = claim.attempt;
    const std::string enemy = claim.enemy.record.Username;
    // The second way to an answer: the match record. This read does not set requestPending, so it
    // neither holds up nor waits for the account read above.
    if (session_.currentGameLink) {
        context_.store.readGameUser(*session_.currentGameLink, enemy,
                                    guard([this, attempt, enemy](GameUser record) {
                                        if (claimingAt<AwaitingAnswer>(attempt) != nullptr) {
                                            targetMatchRecordArrived(enemy, record);
                                        }
                                    }));
    }
}

void Matchmaking::readTargetRecord(Claiming& claim) {
    claim.requestPending = true;
    const std::uint64_t attempt = claim.attempt;
    context_.store.readUserTagged(context_.settings.mainLink, claim.enemy.record.Username,
                                  guard([this, attempt](TaggedUser answer) {
                                      if (Claiming* c = claimingAt<AwaitingAnswer>(attempt)) {
                                          // Cleared before the record is handled, because
                                          // targetRecordArrived may start a withdrawal or a
                                          // release that sets it again.
                                          c->requestPending = false;
                                          targetRecordArrived(answer);
                                      }
                                  }));
}

// Takes no attempt number, so it checks state, step and target name itself. A match record naming
// this player opens the match even if the account record still says looking.
void Matchmaking::targetMatchRecordArrived(const std::string& target, const GameUser& record) {
    const auto* claim = std::get_if<Claiming>(&state_);
    if (claim != nullptr && std::holds_alternative<AwaitingAnswer>(claim->step) &&
        claim->enemy.record.Username == target && record.enemyUsername == session_.username) {
        paired(target, session_.currentGameLink);
    }
}

// Decides what the player's record means for the proposal. It is reached from a read and from a
// withdrawal that met a conflict, and does nothing unless the step is AwaitingAnswer.
void Matchmaking::targetRecordArrived(const TaggedUser& answer) {
    auto* claim = std::get_if<Claiming>(&state_);
    auto* awaiting = claim != nullptr ? std::get_if<AwaitingAnswer>(&claim->step) : nullptr;
    if (awaiting == nullptr) {
        return;
    }
    if (answer.result == ReadResult::Failed) {
        return;  // asked again next second
    }
    if (answer.result == ReadResult::Missing || !namesAsPaired(answer.record, session_.username)) {
        releaseOwnRecord(*claim);  // claimed by another, or gone
        return;
    }
    // Still paired with this player but no longer looking: the proposal was taken up.
    if (!answer.record.isLookingForGame) {
        paired(claim->enemy.record.Username, session_.currentGameLink);
        return;
    }
    // The withdrawal must match the record as it stands now; if the proposal's write brought no
    // answer, this read is what supplies the tag.
    awaiting->proposalTag = answer.etag;
    if (context_.services.clock.now() - awaiting->proposedAt >= kAnswerSeconds) {
        withdrawClaim(*claim);
    }
}

// Takes the proposal back by writing the player's record as it was before the claim, on condition
// that nothing changed since the last read. An answer that lands first thus wins over the
// withdrawal.
void Matchmaking::withdrawClaim(Claiming& claim) {
    // A copy, since the next line replaces the step that holds it. Putting it back later keeps the
    // old proposedAt, so the answer remains overdue and the next tick reads again.
    const AwaitingAnswer proposal = std::get<AwaitingAnswer>(claim.step);
    claim.step = Withdrawing{proposal};
    claim.requestPending = true;
    const std::uint64_t attempt = claim.attempt;
    context_.store.writeIf(context_.settings.mainLink, claim.enemy.record.Username,
                           claim.enemy.record, WriteCondition::matching(proposal.proposalTag),
                           guard([this, attempt, proposal](WriteAnswer answer) {
                               Claiming* c = claimingAt<Withdrawing>(attempt);
                               if (c == nullptr) {
                                   return;
                               }
                               c->requestPending = false;
                               if (answer.outcome == WriteAnswer::Outcome::Written) {
                                   releaseOwnRecord(*c);
                               } else if (answer.outcome == WriteAnswer::Outcome::Conflict) {
                                   // The step has to be AwaitingAnswer again before the call
                                   // below, which otherwise returns at once.
                                   c->step = proposal;  // answered meanwhile, or taken
                                   targetRecordArrived(answer.current);
                               } else if (answer.outcome == WriteAnswer::Outcome::Refused) {
                                   releaseOwnRecord(*c);  // asking again would be refused too
                               } else {
                                   c->step = proposal;  // tried again next second
                               }
                           }));
}

// Puts the own record back to looking. It is read first, to get its current tag and to notice a
// claim made by another player meanwhile. Until the write succeeds the step stays Releasing, and
// claimTick repeats the whole sequence.
void Matchmaking::releaseOwnRecord(Claiming& claim) {
    claim.step = Releasing{};
    claim.requestPending = true;
    syncWatches();
    const std::uint64_t attempt = claim.attempt;
    context_.store.readUserTagged(
        context_.settings.mainLink, session_.username, guard([this, attempt](TaggedUser own) {
            Claiming* c = claimingAt<Releasing>(attempt);
            if (c == nullptr) {
                return;
            }
            if (own.result == ReadResult::Failed) {
                c->requestPending = false;  // tried again next second
                return;
            }
            // A record naming this claim's enemy is the one takeOwnRecord wrote and may be
            // overwritten; any other enemy is a claim to take up.
            if (own.result == ReadResult::Found && own.record.isInGame &&
                own.record.enemyUsername != c->enemy.record.Username) {
                lookAgain();
                ownRecordArrived(own);  // claimed by another meanwhile
                return;
            }
            // requestPending stays set from the read through this write, so no tick starts a
            // second release in between. A change after the read makes the tag differ and the
            // write fail.
            context_.store.writeIf(context_.settings.mainLink, session_.username,
                                   ownRecordWith(false, session_.enemyUsername, true),
                                   WriteCondition::matching(own.etag),
                                   guard([this, attempt](WriteAnswer answer) {
                                       ownReadsBeforeWrite_ = ownReadsSent_;
                                       Claiming* c = claimingAt<Releasing>(attempt);
                                       if (c == nullptr) {
                                           return;
                                       }
                                       c->requestPending = false;
                                       if (answer.outcome == WriteAnswer::Outcome::Written) {
                                           // The tag of the record just written becomes the own
                                           // tag that the next claim has to match.
                                           backToLooking(answer.etag);
                                       }
                                       // Otherwise read and tried again next second.
                                   }));
        }));
}

// The tag is taken by value, as takeOwnRecord passes the one held in the looking state that
// lookAgain may replace. The spare comes last, because tryASpare first asks whether a candidate is
// wanted.
void Matchmaking::backToLooking(std::string ownTag) {
    lookAgain(std::move(ownTag));
    session_.isInGame = false;
    session_.isLookingForGame = true;
    interrogation_.tryASpare();
}

}  // namespace kl
