/*
 * Finds opponents in two passes. A query, or the whole tree if queries are refused, gives a text
 * that the worker reads and filters; a random few of the remaining players are then read again,
 * and one that passes on its fresh record goes to found_. Every scan takes a new number, which its
 * reads carry, so that late answers of an older scan yield no candidate. running_ covers the query
 * and the worker's pass, but not the fresh reads.
 */
#include "screens/menu/interrogation.h"

#include <algorithm>

#include "platform/background_worker.h"
#include "records/record_json.h"
#include "screens/menu/account_rows.h"

namespace kl {

namespace {
// Fresh reads per interrogation.
constexpr std::size_t kFreshReads = 3;
// Spares: when a claim fails, the next of these is read at once instead of waiting for the
// next interrogation.
constexpr std::size_t kSpares = 6;

// The query filters on one field only, so with a game code it does not ask for looking players;
// the pairing rules are applied to the rows later. equalTo holds JSON text, hence the quoted code
// and the bare true.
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

Interrogation::Interrogation(const ControllerContext& context, Timers& timers,
                             std::function<bool()> wanted, std::function<void(Candidate)> found)
    : context_(context),
      timers_(timers),
      wanted_(std::move(wanted)),
      found_(std::move(found)),
      random_(std::random_device{}()) {}

// running_ is cleared on each outcome, or no later call would get past the check. onText clears it
// before scanForOpponents sets it again for the worker's pass.
void Interrogation::ask() {
    if (running_) {
        return;
    }
    running_ = true;
    const std::string& base = context_.settings.mainLink;
    auto onText = guard([this](std::string text) {
        running_ = false;
        if (wanted_()) {
            scanForOpponents(std::move(text));
        }
    });
    auto onFailure = guard([this] { running_ = false; });
    context_.store.queryTree(base, lookingQuery(context_.session.gameCode),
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

void Interrogation::scanForOpponents(std::string text) {
    const SessionState& session = context_.session;
    // A copy, so the worker does not touch the session and the whole scan tests against the same
    // name, code and coins.
    const Seeker seeker{session.username, session.gameCode, session.coins};
    // Counted up before the work is submitted, so fresh reads still under way from the last scan
    // are stale from here on.
    const std::uint64_t number = ++number_;
    running_ = true;
    auto done = guard([this, number, seeker](const AccountRows& rows) {
        running_ = false;
        scanned(number, seeker, rows);
    });
    context_.services.worker.submit(
        [text = std::move(text), seeker, done]() -> BackgroundWorker::MainTask {
            AccountRows rows = readAccountRows(text);
            rows.read = rows.accounts.size();
            std::erase_if(rows.accounts,
                          [&seeker](const User& u) { return !passesPairingRules(u, seeker); });
            // The worker changes no member itself; it hands back a task that calls done with the
            // rows.
            return [done, rows = std::move(rows)]() mutable { done(rows); };
        });
}

void Interrogation::scanned(std::uint64_t number, const Seeker& seeker, const AccountRows& rows) {
    // Stored before the check below, so a scan whose result is dropped still updates these two
    // counts.
    counts_.scannedCount = rows.read;
    counts_.skippedCount = rows.skipped;
    if (rows.skipped > 0) {
        context_.services.log.write("lobby: " + std::to_string(rows.skipped) +
                                    " member(s) of the account store are not accounts; skipped");
    }
    if (number != number_ || !wanted_()) {
        return;
    }
    std::vector<const User*> passing;
    for (const User& u : rows.accounts) {
        // Only names sorting after the seeker's are kept, so of two players who see each other
        // just one makes the claim: "bob" may claim "carl", but not "alice".
        if (context_.services.collator.compare(u.Username, seeker.Username) > 0) {
            passing.push_back(&u);
        }
    }
    std::shuffle(passing.begin(), passing.end(), random_);
    spares_.clear();
    // With 12 passing players, 0 to 2 are read now, 3 to 8 become spares and the rest are left
    // out; with 3 or fewer there are no spares.
    for (std::size_t k = kFreshReads; k < std::min(passing.size(), kFreshReads + kSpares); ++k) {
        spares_.push_back(passing[k]->Username);
    }
    passing.resize(std::min(passing.size(), kFreshReads));
    counts_.reads = passing.size();
    lastSeeker_ = seeker;
    for (const User* u : passing) {
        read(number, seeker, u->Username);
    }
}

void Interrogation::read(std::uint64_t number, const Seeker& seeker, const std::string& name) {
    context_.store.readUserTagged(context_.settings.mainLink, name,
                                  guard([this, number, seeker](TaggedUser answer) {
                                      candidateRead(number, seeker, answer);
                                  }));
}

// Each spare is taken off the list before its read, so it is tried once, and it is tested against
// the seeker of the scan that chose it.
void Interrogation::tryASpare() {
    if (spares_.empty() || !lastSeeker_ || !wanted_()) {
        return;
    }
    const std::string name = spares_.back();
    spares_.pop_back();
    read(number_, *lastSeeker_, name);
}

void Interrogation::candidateRead(std::uint64_t number, const Seeker& seeker,
                                  const TaggedUser& answer) {
    // An answer of an earlier interrogation, or one that comes when no candidate is wanted
    // any more, would claim a stale record.
    if (number != number_ || !wanted_() || answer.result != ReadResult::Found) {
        return;
    }
    if (passesPairingTest(answer.record, seeker, context_.services.collator)) {
        found_(Candidate{answer.record, answer.etag});
    }
}

}  // namespace kl
