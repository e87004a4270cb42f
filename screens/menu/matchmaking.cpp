// Matchmaking: looking, the own-record poll, the claimed half (taking a claim of this device
// up) and the pairing. The claimer's half is in claim.cpp.

#include "screens/menu/matchmaking.h"

#include "session/game_store_choice.h"
#include "session/own_records.h"
#include "session/store_texts.h"

namespace kl {

using namespace matchmaking_state;

namespace {
constexpr double kInterrogationSeconds = 5.0;
constexpr double kTickSeconds = 1.0;
// The tick runs this long after each interrogation, not with it: a candidate found (its
// fresh read answered) is claimed at the first tick after, not nearly a second later.
constexpr double kTickPhaseSeconds = 0.25;

std::string foundMessage(const std::string& enemy) {
    return "Found enemy!(" + enemy + ")\nConnecting...";
}

}  // namespace

Matchmaking::Matchmaking(const ControllerContext& context, Timers& timers,
                         MatchmakingScreen& screen)
    : context_(context),
      session_(context.session),
      timers_(timers),
      screen_(screen),
      interrogation_(
          context, timers, [this] { return looking() != nullptr; },
          [this](Candidate candidate) {
              looking()->found = std::move(candidate);
              changed();
          }) {
    interrogationTimer_ = timers_.define([this] { interrogate(); });
    tickTimer_ = timers_.define([this] { tick(); });
}

void Matchmaking::startTicks() {
    timers_.invokeRepeating(interrogationTimer_, 0.0, kInterrogationSeconds);
    timers_.invokeRepeating(tickTimer_, kTickPhaseSeconds, kTickSeconds);
}

bool Matchmaking::ticking() const {
    return timers_.isInvoking(interrogationTimer_) && timers_.isInvoking(tickTimer_);
}

void Matchmaking::start() {
    session_.isInGame = false;
    session_.isLookingForGame = true;
    writeOwnRecord();
    lookAgain();
}

void Matchmaking::stop() {
    // A proposal left standing would be taken up by a device that then plays alone.
    if (const auto* claim = std::get_if<Claiming>(&state_)) {
        const auto* awaiting = std::get_if<Claiming::AwaitingAnswer>(&claim->step);
        if (awaiting != nullptr && (!awaiting->proposalTag.empty() || claim->enemy.tag.empty())) {
            context_.store.writeIf(context_.settings.mainLink, claim->enemy.record.Username,
                                   claim->enemy.record,
                                   WriteCondition::matching(awaiting->proposalTag), {});
        }
    }
    state_ = Idle{};
    session_.isInGame = false;
    changed();
}

void Matchmaking::writeOwnRecord() {
    ownReadsBeforeWrite_ = ownReadsSent_;
    ownWriteUnseen_ = ownAccountRecord(session_);
    context_.store.write(context_.settings.mainLink, session_.username, *ownWriteUnseen_);
}

bool Matchmaking::showsOwnWrite(const User& record) const {
    if (!ownWriteUnseen_) {
        return true;
    }
    const User& written = *ownWriteUnseen_;
    const bool sameAccount = record.Coins == written.Coins && record.GameCode == written.GameCode;
    if (sameAccount && record.isInGame == written.isInGame &&
        record.enemyUsername == written.enemyUsername &&
        record.isLookingForGame == written.isLookingForGame) {
        return true;
    }
    // A proposal made on top of it: the claimer read it first. A record of an earlier match
    // says the player is not looking.
    return sameAccount && record.isLookingForGame && written.isLookingForGame;
}

void Matchmaking::confirmClaimer(const TaggedUser& own) {
    // A claimer that does not propose writes this record as in a match with it, as an
    // earlier match left it: the claimer's own record tells which.
    if (confirmingClaimer_) {
        return;
    }
    confirmingClaimer_ = true;
    const std::string claimer = own.record.enemyUsername;
    context_.store.readUser(context_.settings.mainLink, claimer,
                            guard([this, own, claimer](User record) {
                                confirmingClaimer_ = false;
                                if (looking() != nullptr && record.isInGame &&
                                    record.enemyUsername == session_.username && record.isOnline) {
                                    ownWriteUnseen_.reset();
                                    ownRecordArrived(own);
                                }
                            }),
                            guard([this](ReadResult) { confirmingClaimer_ = false; }));
}

void Matchmaking::syncWatches() {
    const bool wantOwn = std::holds_alternative<Looking>(state_) ||
                         std::holds_alternative<Claiming>(state_) ||
                         std::holds_alternative<Claimed>(state_);
    if (!wantOwn) {
        ownWatch_.end();
    } else if (!ownWatch_.active()) {
        // A change is read at once, with its tag; the read decides as a poll's would.
        ownWatch_ = context_.store.watch(context_.settings.mainLink, session_.username,
                                         guard([this](const std::optional<std::string>&) {
                                             if (looking() != nullptr) {
                                                 pollOwnRecord();
                                             }
                                         }));
    }
    std::string target;
    if (const auto* claim = std::get_if<Claiming>(&state_);
        claim != nullptr && (std::holds_alternative<Claiming::AwaitingAnswer>(claim->step) ||
                             std::holds_alternative<Claiming::Withdrawing>(claim->step))) {
        target = claim->enemy.record.Username;
    }
    if (target == targetWatched_ && targetWatch_.active() == !target.empty()) {
        return;
    }
    targetWatch_.end();
    targetWatched_ = target;
    if (target.empty()) {
        return;
    }
    targetWatch_ = context_.store.watch(
        context_.settings.mainLink, target, guard([this](const std::optional<std::string>&) {
            auto* claim = std::get_if<Claiming>(&state_);
            if (claim != nullptr && !claim->requestPending &&
                std::holds_alternative<Claiming::AwaitingAnswer>(claim->step)) {
                readTargetRecord(*claim);
            }
        }));
}

void Matchmaking::chooseGameStore() {
    if (auto store =
            gameStoreForNextMatch(context_.services.settings, context_.settings.gameDatabases)) {
        session_.currentGameLink = std::move(store);
    }
}

std::optional<std::string> Matchmaking::gameStoreNamedBy(const User& record) const {
    return trustedGameStore(record.CurrentGameLink, context_.settings.gameDatabases,
                            session_.currentGameLink);
}

const User* Matchmaking::found() const {
    if (const auto* claim = std::get_if<Claiming>(&state_)) {
        return &claim->enemy.record;
    }
    const auto* l = std::get_if<Looking>(&state_);
    return l != nullptr && l->found ? &l->found->record : nullptr;
}

std::string Matchmaking::searchLine() const {
    struct Line {
        std::string operator()(const Idle&) const { return {}; }
        std::string operator()(const Looking& l) const {
            if (unreachable) {
                return kStoreUnreachable;
            }
            return l.found ? foundMessage(l.found->record.Username)
                           : "Looking for an enemy" +
                                 std::string(static_cast<std::size_t>(l.dotCount), '.');
        }
        std::string operator()(const Claiming& c) const {
            return foundMessage(c.enemy.record.Username);
        }
        std::string operator()(const Claimed& c) const { return foundMessage(c.claimer); }
        std::string operator()(const Paired& p) const { return foundMessage(p.enemy); }
        bool unreachable;
    };
    return std::visit(Line{storeUnreachable_}, state_);
}

bool Matchmaking::stopLookingResponds() const {
    const auto* l = std::get_if<Looking>(&state_);
    return l != nullptr && !l->found;
}

bool Matchmaking::canClaim(const Looking& l) const {
    // A store that tags its answers is claimed on tags, the own one included: until a read
    // has told this device its own tag, it waits for one.
    return l.found && !storeUnreachable_ && (l.found->tag.empty() || !l.ownTag.empty());
}

Looking* Matchmaking::looking() {
    return std::get_if<Looking>(&state_);
}

void Matchmaking::changed() {
    syncWatches();
    screen_.matchmakingChanged();
}

Looking& Matchmaking::lookAgain(std::string ownTag) {
    state_ = Looking{0, std::move(ownTag), std::nullopt};
    changed();
    return std::get<Looking>(state_);
}

void Matchmaking::interrogate() {
    if (std::holds_alternative<Paired>(state_)) {
        screen_.openMatch();
        return;
    }
    const Looking* l = looking();
    if (l != nullptr && !l->found && !storeUnreachable_) {
        interrogation_.ask();
    }
}

void Matchmaking::tick() {
    if (auto* claim = std::get_if<Claiming>(&state_)) {
        claimTick(*claim);
        return;
    }
    Looking* l = looking();
    if (l == nullptr) {
        return;
    }
    if (canClaim(*l)) {
        startClaim(*l);
        return;
    }
    l->dotCount = l->dotCount % 3 + 1;
    changed();
    if (!watching(ownWatch_) || storeUnreachable_) {
        pollOwnRecord();
    }
}

void Matchmaking::pollOwnRecord() {
    const std::uint64_t read = ++ownReadsSent_;
    context_.store.readUserTagged(
        context_.settings.mainLink, session_.username, guard([this, read](TaggedUser own) {
            if (read <= ownReadApplied_ || read <= ownReadsBeforeWrite_) {
                return;  // an older state than one already seen
            }
            ownReadApplied_ = read;
            const bool wasUnreachable = storeUnreachable_;
            storeUnreachable_ = own.result == ReadResult::Failed;
            if (wasUnreachable != storeUnreachable_ && looking() != nullptr) {
                changed();
            }
            ownRecordArrived(own);
        }));
}

void Matchmaking::ownRecordArrived(const TaggedUser& own) {
    Looking* l = looking();
    if (l == nullptr || own.result != ReadResult::Found) {
        return;
    }
    if (!showsOwnWrite(own.record)) {
        if (own.record.isInGame && !own.record.enemyUsername.empty() &&
            own.record.enemyUsername != session_.username) {
            confirmClaimer(own);
        }
        return;  // an older record than the own last write: it pairs nobody
    }
    ownWriteUnseen_.reset();
    l->ownTag = own.etag;
    const User& record = own.record;
    if (!record.isInGame || record.enemyUsername == session_.username ||
        record.enemyUsername.empty()) {
        session_.enemyUsername = record.enemyUsername;
        return;
    }
    if (record.isLookingForGame) {
        takeUpClaim(record, own.etag);  // a proposal: it holds once this device says so
    } else {
        paired(record.enemyUsername, gameStoreNamedBy(record));
    }
}

void Matchmaking::takeUpClaim(const User& proposal, const std::string& etag) {
    const std::string claimer = proposal.enemyUsername;
    state_ = Claimed{claimer};
    changed();
    SessionState accepted = session_;
    accepted.isInGame = true;
    accepted.enemyUsername = claimer;
    accepted.isLookingForGame = false;
    // A game store the record names is used only when it is one of ours.
    const std::optional<std::string> link = gameStoreNamedBy(proposal);
    accepted.currentGameLink = link;
    // The claimer withdraws a proposal on the same tag: only one of the two can land.
    context_.store.writeIf(context_.settings.mainLink, session_.username,
                           ownAccountRecord(accepted), WriteCondition::matching(etag),
                           guard([this, claimer, link](WriteAnswer answer) {
                               ownReadsBeforeWrite_ = ownReadsSent_;
                               const auto* claimed = std::get_if<Claimed>(&state_);
                               if (claimed == nullptr || claimed->claimer != claimer) {
                                   return;
                               }
                               switch (answer.outcome) {
                                   case WriteAnswer::Outcome::Written:
                                       paired(claimer, link);
                                       break;
                                   case WriteAnswer::Outcome::Conflict:
                                       lookAgain();
                                       ownRecordArrived(answer.current);
                                       break;
                                   case WriteAnswer::Outcome::Refused:
                                   case WriteAnswer::Outcome::Failed:
                                       lookAgain();  // the next poll shows whether it landed
                                       break;
                               }
                           }));
}

void Matchmaking::paired(const std::string& enemy, const std::optional<std::string>& gameLink) {
    session_.isInGame = true;
    session_.enemyUsername = enemy;
    session_.isLookingForGame = false;
    session_.currentGameLink = gameLink;
    state_ = Paired{enemy};
    changed();
    screen_.openMatch();
}

}  // namespace kl
