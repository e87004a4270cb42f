// The claim of a looking player, in steps that cannot cross with another device's:
//  1. this device's own record is taken (in a game with the player), on the tag it was last
//     seen with, so a device that claims this one and this device's claim of another
//     cannot both land;
//  2. the player's record gets the claim, on the tag it was read with. It is a proposal
//     (the player is still looking) until the player's device writes its own record in a
//     game with this one, on the proposal's tag;
//  3. the match opens once the player's record says so (or, for a device that does not
//     answer proposals, once its match record names this player); a proposal nobody takes
//     up is withdrawn after kAnswerSeconds, on the proposal's tag, so the withdrawal and
//     the answer cannot both land;
//  4. a claim that fails gives the own record back to looking, again on its tag: a claim
//     of this device that landed meanwhile is taken up instead of overwritten.
// A store that gives no tags gets the same steps as plain writes.

#include "records/record_json.h"
#include "screens/menu/main_menu.h"
#include "screens/menu/pairing.h"
#include "session/own_records.h"

namespace kl {

namespace {
constexpr double kAnswerSeconds = 10.0;

bool namesAsPaired(const User& record, const std::string& enemy) {
    return record.isInGame && record.enemyUsername == enemy;
}
}  // namespace

User MainMenu::ownRecordWith(bool inGame, const std::string& enemy, bool looking) const {
    SessionState state = session_;
    state.isInGame = inGame;
    state.enemyUsername = enemy;
    state.isLookingForGame = looking;
    return ownAccountRecord(state);
}

void MainMenu::startClaim() {
    foundEnemy = false;
    claimStep_ = ClaimStep::TakingOwn;
    claimRequestPending_ = true;
    if (!enemyTag_.empty()) {
        takeOwnRecord();
        return;
    }
    // A store without tags cannot refuse a write over a claim of this device: the own
    // record is read just before, and a claim found there is taken up instead.
    context_.store.readUserTagged(context_.settings.mainLink, session_.username,
                                  guard([this](TaggedUser own) {
                                      if (claimStep_ != ClaimStep::TakingOwn || !lookForEnemy) {
                                          claimRequestPending_ = false;
                                          return;
                                      }
                                      if (own.result == ReadResult::Found && own.record.isInGame &&
                                          own.record.enemyUsername != session_.username) {
                                          claimRequestPending_ = false;
                                          claimStep_ = ClaimStep::None;
                                          ownRecordSeen(own);
                                          return;
                                      }
                                      takeOwnRecord();
                                  }));
}

void MainMenu::takeOwnRecord() {
    const std::string enemy = enemyUser->Username;
    context_.store.writeIf(
        context_.settings.mainLink, session_.username, ownRecordWith(true, enemy, false),
        WriteCondition::matching(ownTag_), guard([this](WriteAnswer answer) {
            claimRequestPending_ = false;
            pollsBeforeOwnWrite_ = pollsSent_;
            if (claimStep_ != ClaimStep::TakingOwn || !lookForEnemy) {
                return;
            }
            if (answer.outcome == WriteAnswer::Outcome::Conflict) {
                // Changed since it was seen: a claim of this device, or an own write.
                claimStep_ = ClaimStep::None;
                ownRecordSeen(answer.current);
                if (!session_.isInGame && !acknowledging_) {
                    backToLooking();
                }
                return;
            }
            if (answer.outcome == WriteAnswer::Outcome::Failed) {
                releaseOwnRecord();
                return;
            }
            ownTag_ = answer.etag;
            claimStep_ = ClaimStep::Claiming;
            claimRequestPending_ = true;
            User proposal = *enemyUser;
            proposal.isInGame = true;
            proposal.enemyUsername = session_.username;
            proposal.isLookingForGame = true;
            proposal.CurrentGameLink = session_.currentGameLink;
            context_.store.writeIf(context_.settings.mainLink, proposal.Username, proposal,
                                   WriteCondition::matching(enemyTag_),
                                   guard([this](WriteAnswer claim) { claimWritten(claim); }));
        }));
}

void MainMenu::claimWritten(const WriteAnswer& answer) {
    claimRequestPending_ = false;
    if (claimStep_ != ClaimStep::Claiming || !lookForEnemy) {
        return;
    }
    if (answer.outcome == WriteAnswer::Outcome::Conflict) {
        releaseOwnRecord();  // the player changed since it was read: look on
        return;
    }
    // Written, or no answer (it may have landed): the player's record tells which.
    claimTag_ = answer.etag;
    claimedAt_ = services_.clock.now();
    claimStep_ = ClaimStep::AwaitingAnswer;
}

void MainMenu::claimTick() {
    if (claimRequestPending_) {
        return;
    }
    if (claimStep_ == ClaimStep::Releasing) {
        releaseOwnRecord();
        return;
    }
    if (claimStep_ != ClaimStep::AwaitingAnswer || !enemyUser) {
        return;
    }
    claimRequestPending_ = true;
    const std::string enemy = enemyUser->Username;
    context_.store.readUserTagged(context_.settings.mainLink, enemy,
                                  guard([this](TaggedUser answer) {
                                      claimRequestPending_ = false;
                                      claimedPlayerSeen(answer);
                                  }));
    // A device that does not answer proposals shows it has taken the claim up by opening
    // the match: its match record names this player.
    if (session_.currentGameLink) {
        context_.store.readGameUser(
            *session_.currentGameLink, enemy, guard([this, enemy](GameUser record) {
                if (claimStep_ == ClaimStep::AwaitingAnswer && enemyUser &&
                    enemyUser->Username == enemy && record.enemyUsername == session_.username) {
                    claimStep_ = ClaimStep::None;
                    paired(enemy, session_.currentGameLink);
                }
            }));
    }
}

void MainMenu::claimedPlayerSeen(const TaggedUser& answer) {
    if (claimStep_ != ClaimStep::AwaitingAnswer || !lookForEnemy || !enemyUser) {
        return;
    }
    if (answer.result == ReadResult::Failed) {
        return;  // asked again next second
    }
    const std::string enemy = enemyUser->Username;
    if (answer.result == ReadResult::Missing || !namesAsPaired(answer.record, session_.username)) {
        releaseOwnRecord();  // claimed by another, or gone
        return;
    }
    if (!answer.record.isLookingForGame) {
        claimStep_ = ClaimStep::None;
        paired(enemy, session_.currentGameLink);
        return;
    }
    claimTag_ = answer.etag;
    if (services_.clock.now() - claimedAt_ >= kAnswerSeconds) {
        withdrawClaim();
    }
}

void MainMenu::withdrawClaim() {
    claimStep_ = ClaimStep::Withdrawing;
    claimRequestPending_ = true;
    context_.store.writeIf(
        context_.settings.mainLink, enemyUser->Username, *enemyUser,
        WriteCondition::matching(claimTag_), guard([this](WriteAnswer answer) {
            claimRequestPending_ = false;
            if (claimStep_ != ClaimStep::Withdrawing || !lookForEnemy || !enemyUser) {
                return;
            }
            if (answer.outcome == WriteAnswer::Outcome::Written) {
                releaseOwnRecord();
            } else if (answer.outcome == WriteAnswer::Outcome::Conflict) {
                claimStep_ = ClaimStep::AwaitingAnswer;  // answered meanwhile, or taken
                claimedPlayerSeen(answer.current);
            } else {
                claimStep_ = ClaimStep::AwaitingAnswer;  // tried again next second
            }
        }));
}

void MainMenu::releaseOwnRecord() {
    claimStep_ = ClaimStep::Releasing;
    claimRequestPending_ = true;
    context_.store.readUserTagged(
        context_.settings.mainLink, session_.username, guard([this](TaggedUser own) {
            if (claimStep_ != ClaimStep::Releasing || !lookForEnemy) {
                claimRequestPending_ = false;
                return;
            }
            if (own.result == ReadResult::Failed) {
                claimRequestPending_ = false;  // tried again next second
                return;
            }
            const std::string taken = enemyUser ? enemyUser->Username : std::string();
            if (own.result == ReadResult::Found && own.record.isInGame &&
                own.record.enemyUsername != taken) {
                claimRequestPending_ = false;
                claimStep_ = ClaimStep::None;
                enemyUser.reset();
                ownRecordSeen(own);  // claimed by another meanwhile
                return;
            }
            context_.store.writeIf(context_.settings.mainLink, session_.username,
                                   ownRecordWith(false, session_.enemyUsername, true),
                                   WriteCondition::matching(own.etag),
                                   guard([this](WriteAnswer answer) {
                                       claimRequestPending_ = false;
                                       pollsBeforeOwnWrite_ = pollsSent_;
                                       if (claimStep_ != ClaimStep::Releasing || !lookForEnemy) {
                                           return;
                                       }
                                       if (answer.outcome == WriteAnswer::Outcome::Written) {
                                           ownTag_ = answer.etag;
                                           claimStep_ = ClaimStep::None;
                                           backToLooking();
                                       }
                                       // Otherwise read and tried again next second.
                                   }));
        }));
}

void MainMenu::abandonClaim() {
    // A proposal left standing would be taken up by a device that then plays alone.
    if (claimStep_ == ClaimStep::AwaitingAnswer && enemyUser &&
        (!claimTag_.empty() || enemyTag_.empty())) {
        context_.store.writeIf(context_.settings.mainLink, enemyUser->Username, *enemyUser,
                               WriteCondition::matching(claimTag_), {});
    }
    claimStep_ = ClaimStep::None;
    claimRequestPending_ = false;
}

void MainMenu::backToLooking() {
    claimStep_ = ClaimStep::None;
    foundEnemy = false;
    enemyUser.reset();
    session_.isInGame = false;
    session_.isLookingForGame = true;
    showStopLooking(true);
    dotCount = 0.0f;
    setMessage("Looking for an enemy");
    tryASpareCandidate();
}

}  // namespace kl
