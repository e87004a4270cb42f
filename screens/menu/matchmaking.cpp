// Matchmaking: looking, the interrogation, the own-record poll, the claimed half (taking a
// claim of this device up) and the pairing. The claimer's half is in claim.cpp.

#include "screens/menu/matchmaking.h"

#include <algorithm>

#include "platform/background_worker.h"
#include "records/record_json.h"
#include "screens/menu/account_rows.h"
#include "session/game_store_choice.h"
#include "session/own_records.h"

namespace kl {

using namespace matchmaking_state;

namespace {
// Fresh reads per interrogation: a few passing players, picked at random so that a crowd
// of claimers spreads over the looking players instead of all taking the same one.
constexpr std::size_t kFreshReads = 3;
// When a claim fails, the next of these is read at once instead of waiting for the next
// interrogation.
constexpr std::size_t kSpares = 6;
constexpr double kInterrogationSeconds = 5.0;
constexpr double kTickSeconds = 1.0;

std::string foundMessage(const std::string& enemy) {
    return "Found enemy!(" + enemy + ")\nConnecting...";
}

TreeQuery lookingQuery(const std::string& gameCode) {
    TreeQuery query;
    if (gameCode.empty()) {
        query.orderBy = "isLookingForGame";
        query.equalTo = "true";
    } else {
        query.orderBy = "GameCode";
        query.equalTo = jsonQuote(gameCode);
    }
    return query;
}
}  // namespace

Matchmaking::Matchmaking(const ControllerContext& context, Timers& timers,
                         MatchmakingScreen& screen)
    : context_(context),
      session_(context.session),
      timers_(timers),
      screen_(screen),
      random_(std::random_device{}()) {
    interrogationTimer_ = timers_.define([this] { interrogate(); });
    tickTimer_ = timers_.define([this] { tick(); });
}

void Matchmaking::startTicks() {
    timers_.invokeRepeating(interrogationTimer_, 0.0, kInterrogationSeconds);
    timers_.invokeRepeating(tickTimer_, 0.0, kTickSeconds);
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
    if (const auto* claim = std::get_if<Claiming>(&state_);
        claim != nullptr && claim->step == Claiming::Step::AwaitingAnswer &&
        (!claim->proposalTag.empty() || claim->enemy.tag.empty())) {
        context_.store.writeIf(context_.settings.mainLink, claim->enemy.record.Username,
                               claim->enemy.record, WriteCondition::matching(claim->proposalTag),
                               {});
    }
    state_ = Idle{};
    session_.isInGame = false;
    changed();
}

void Matchmaking::writeOwnRecord() {
    ownReadsBeforeWrite_ = ownReadsSent_;
    context_.store.write(context_.settings.mainLink, session_.username, ownAccountRecord(session_));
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
    const auto* l = std::get_if<Looking>(&state_);
    return l != nullptr && l->found ? &l->found->record : nullptr;
}

std::string Matchmaking::searchLine() const {
    struct Line {
        std::string operator()(const Idle&) const { return {}; }
        std::string operator()(const Looking& l) const {
            return l.found ? foundMessage(l.found->record.Username)
                           : "Looking for an enemy" +
                                 std::string(static_cast<std::size_t>(l.dots), '.');
        }
        std::string operator()(const Claiming& c) const {
            return foundMessage(c.enemy.record.Username);
        }
        std::string operator()(const Claimed& c) const { return foundMessage(c.claimer); }
        std::string operator()(const Paired& p) const { return foundMessage(p.enemy); }
    };
    return std::visit(Line{}, state_);
}

bool Matchmaking::stopLookingResponds() const {
    const auto* l = std::get_if<Looking>(&state_);
    return l != nullptr && !l->found;
}

Looking* Matchmaking::looking() {
    return std::get_if<Looking>(&state_);
}

void Matchmaking::changed() {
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
    if (l == nullptr || l->found || interrogating_) {
        return;
    }
    interrogating_ = true;
    const std::string& base = context_.settings.mainLink;
    auto onText = guard([this](std::string text) {
        interrogating_ = false;
        if (looking() != nullptr) {
            scanForOpponents(std::move(text));
        }
    });
    auto onFailure = guard([this] { interrogating_ = false; });
    context_.store.queryTree(base, lookingQuery(session_.gameCode),
                             guard([this, base, onText, onFailure](QueryAnswer answer) mutable {
                                 switch (answer.outcome) {
                                     case QueryAnswer::Outcome::Answered:
                                         onText(std::move(answer.text));
                                         break;
                                     case QueryAnswer::Outcome::Refused:
                                         // A store without queries: the whole tree, as every peer
                                         // can read it.
                                         context_.store.readTree(base, onText, onFailure);
                                         break;
                                     case QueryAnswer::Outcome::Failed:
                                         onFailure();
                                         break;
                                 }
                             }));
}

void Matchmaking::scanForOpponents(std::string text) {
    if (Looking* l = looking()) {
        l->found.reset();
    }
    const Seeker seeker{session_.username, session_.gameCode, session_.coins};
    const std::uint64_t interrogation = ++interrogation_;
    interrogating_ = true;
    auto done = guard([this, interrogation, seeker](const AccountRows& rows) {
        interrogating_ = false;
        scanned(interrogation, seeker, rows);
    });
    context_.services.worker.submit(
        [text = std::move(text), seeker, done]() -> BackgroundWorker::MainTask {
            AccountRows rows = readAccountRows(text);
            rows.read = rows.accounts.size();
            std::erase_if(rows.accounts,
                          [&seeker](const User& u) { return !passesPairingRules(u, seeker); });
            return [done, rows = std::move(rows)]() mutable { done(rows); };
        });
}

void Matchmaking::scanned(std::uint64_t interrogation, const Seeker& seeker,
                          const AccountRows& rows) {
    counts_.scanned = rows.read;
    counts_.skipped = rows.skipped;
    if (rows.skipped > 0) {
        context_.services.log.write("lobby: " + std::to_string(rows.skipped) +
                                    " member(s) of the account store are not accounts; skipped");
    }
    if (interrogation != interrogation_ || looking() == nullptr) {
        return;
    }
    std::vector<const User*> passing;
    for (const User& u : rows.accounts) {
        if (context_.services.collator.compare(u.Username, seeker.Username) > 0) {
            passing.push_back(&u);
        }
    }
    std::shuffle(passing.begin(), passing.end(), random_);
    spareCandidates_.clear();
    for (std::size_t k = kFreshReads; k < std::min(passing.size(), kFreshReads + kSpares); ++k) {
        spareCandidates_.push_back(passing[k]->Username);
    }
    passing.resize(std::min(passing.size(), kFreshReads));
    counts_.reads = passing.size();
    lastSeeker_ = seeker;
    for (const User* u : passing) {
        readCandidate(interrogation, seeker, u->Username);
    }
}

void Matchmaking::readCandidate(std::uint64_t interrogation, const Seeker& seeker,
                                const std::string& name) {
    context_.store.readUserTagged(context_.settings.mainLink, name,
                                  guard([this, interrogation, seeker](TaggedUser answer) {
                                      candidateRead(interrogation, seeker, answer);
                                  }));
}

void Matchmaking::tryASpareCandidate() {
    if (spareCandidates_.empty() || !lastSeeker_ || looking() == nullptr) {
        return;
    }
    const std::string name = spareCandidates_.back();
    spareCandidates_.pop_back();
    readCandidate(interrogation_, *lastSeeker_, name);
}

void Matchmaking::candidateRead(std::uint64_t interrogation, const Seeker& seeker,
                                const TaggedUser& answer) {
    // An answer of an earlier interrogation, or one that comes after looking has ended or
    // the pairing is known, would claim a stale record.
    Looking* l = looking();
    if (interrogation != interrogation_ || l == nullptr || answer.result != ReadResult::Found) {
        return;
    }
    if (!passesPairingTest(answer.record, seeker, context_.services.collator)) {
        return;
    }
    l->found = Candidate{answer.record, answer.etag};
    changed();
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
    // A store that tags its answers is claimed on tags, the own one included: until a poll
    // has told this device its own tag, it polls first.
    if (l->found && (l->found->tag.empty() || !l->ownTag.empty())) {
        startClaim(*l);
        return;
    }
    l->dots = l->dots % 3 + 1;
    changed();
    pollOwnRecord();
}

void Matchmaking::pollOwnRecord() {
    const std::uint64_t read = ++ownReadsSent_;
    context_.store.readUserTagged(context_.settings.mainLink, session_.username,
                                  guard([this, read](TaggedUser own) {
                                      if (read <= ownReadApplied_ || read <= ownReadsBeforeWrite_) {
                                          return;  // an older state than one already seen
                                      }
                                      ownReadApplied_ = read;
                                      ownRecordArrived(own);
                                  }));
}

void Matchmaking::ownRecordArrived(const TaggedUser& own) {
    Looking* l = looking();
    if (l == nullptr || own.result != ReadResult::Found) {
        return;
    }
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
