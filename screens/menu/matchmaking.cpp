// Matchmaking: Play, the interrogation every 5 seconds (the looking players when the store
// answers queries, else the whole store), the pairing test on fresh reads, the own-record
// poll every second, taking up a claim, and opening the match. The claim itself is in
// claim.cpp.

#include <algorithm>

#include "platform/background_worker.h"
#include "records/record_json.h"
#include "screens/menu/account_rows.h"
#include "screens/menu/main_menu.h"
#include "screens/menu/pairing.h"
#include "session/game_store_choice.h"
#include "session/own_records.h"
#include "session/player_notices.h"
#include "session/settings_keys.h"

namespace kl {

namespace {
// Fresh reads per interrogation: a few passing players, picked at random so that a crowd
// of claimers spreads over the looking players instead of all taking the same one.
constexpr std::size_t kFreshReads = 3;
// When a claim fails, the next of these is read at once instead of waiting for the next
// interrogation.
constexpr std::size_t kSpares = 6;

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

void MainMenu::chooseGameStore() {
    Settings& settings = services_.settings;
    if (settings.getInt(settings_keys::MatchesPlayed) > 50) {
        settings.setInt(settings_keys::MatchesPlayed, 0);
    }
    const int played = settings.getInt(settings_keys::MatchesPlayed);
    const auto& stores = context_.settings.gameDatabases;
    if (stores.empty()) {
        return;
    }
    // Ten matches per store: up to 10 the first, 11 to 20 the second, ... 41 to 50 the fifth.
    const std::size_t index = played <= 10 ? 0 : static_cast<std::size_t>((played - 1) / 10);
    session_.currentGameLink = stores[std::min(index, stores.size() - 1)];
}

std::optional<std::string> MainMenu::gameStoreNamedBy(const User& record) const {
    return trustedGameStore(record.CurrentGameLink, context_.settings.gameDatabases,
                            session_.currentGameLink);
}

void MainMenu::onPlay() {
    playClick();
    show(leaderboardButton, false);
    show(switchAccountButton, false);
    dotCount = 0.0f;
    show(playButton, false);
    show(stopLookingButton, true);
    showStopLooking(true);

    setMessage("Looking for an enemy");
    show(messageText, true);

    session_.gameCode = gameCodeField != nullptr && gameCodeField->textInput
                            ? gameCodeField->textInput->text
                            : std::string();
    services_.settings.setInt(settings_keys::Friendly, session_.gameCode.empty() ? 0 : 1);

    show(gameCodeField, false);
    show(tutorialButton, false);

    session_.isInGame = false;
    session_.isLookingForGame = true;
    writeOwnRecord();

    lookForEnemy = true;
}

void MainMenu::onStopLooking() {
    reset();
    lookForEnemy = false;
}

void MainMenu::findEnemy() {
    if (!lookForEnemy) {
        return;
    }
    if (session_.isInGame) {
        if (claimStep_ == ClaimStep::None) {
            openMatch();
        }
        return;
    }
    if (foundEnemy || claimStep_ != ClaimStep::None || interrogating_) {
        return;
    }
    interrogating_ = true;
    const std::string& base = context_.settings.mainLink;
    auto onText = guard([this](std::string text) {
        interrogating_ = false;
        if (lookForEnemy && !session_.isInGame) {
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

void MainMenu::scanForOpponents(std::string text) {
    foundEnemy = false;
    const Seeker seeker{session_.username, session_.gameCode, session_.coins};
    const std::uint64_t interrogation = ++interrogation_;
    interrogating_ = true;
    auto done = guard([this, interrogation, seeker](const AccountRows& rows) {
        interrogating_ = false;
        scanned(interrogation, seeker, rows);
    });
    services_.worker.submit([text = std::move(text), seeker, done]() -> BackgroundWorker::MainTask {
        AccountRows rows = readAccountRows(text);
        rows.read = rows.accounts.size();
        std::erase_if(rows.accounts,
                      [&seeker](const User& u) { return !passesPairingRules(u, seeker); });
        return [done, rows = std::move(rows)]() mutable { done(rows); };
    });
}

void MainMenu::scanned(std::uint64_t interrogation, const Seeker& seeker, const AccountRows& rows) {
    scannedCount = rows.read;
    skippedCount = rows.skipped;
    if (skippedCount > 0) {
        services_.log.write("lobby: " + std::to_string(skippedCount) +
                            " member(s) of the account store are not accounts; skipped");
    }
    if (interrogation != interrogation_ || !lookForEnemy || session_.isInGame ||
        claimStep_ != ClaimStep::None) {
        return;
    }
    std::vector<const User*> passing;
    for (const User& u : rows.accounts) {
        if (services_.collator.compare(u.Username, seeker.Username) > 0) {
            passing.push_back(&u);
        }
    }
    std::shuffle(passing.begin(), passing.end(), random_);
    spareCandidates_.clear();
    for (std::size_t k = kFreshReads; k < std::min(passing.size(), kFreshReads + kSpares); ++k) {
        spareCandidates_.push_back(passing[k]->Username);
    }
    passing.resize(std::min(passing.size(), kFreshReads));
    lastInterrogationReads_ = passing.size();
    lastSeeker_ = seeker;
    for (const User* u : passing) {
        readCandidate(interrogation, seeker, u->Username);
    }
}

void MainMenu::readCandidate(std::uint64_t interrogation, const Seeker& seeker,
                             const std::string& name) {
    context_.store.readUserTagged(context_.settings.mainLink, name,
                                  guard([this, interrogation, seeker](TaggedUser answer) {
                                      pairingAnswer(interrogation, seeker, answer);
                                  }));
}

void MainMenu::tryASpareCandidate() {
    if (spareCandidates_.empty() || !lastSeeker_ || !lookForEnemy || session_.isInGame) {
        return;
    }
    const std::string name = spareCandidates_.back();
    spareCandidates_.pop_back();
    readCandidate(interrogation_, *lastSeeker_, name);
}

void MainMenu::pairingAnswer(std::uint64_t interrogation, const Seeker& seeker,
                             const TaggedUser& answer) {
    // An answer of an earlier interrogation, or one that comes after looking has ended or
    // the pairing is known, would claim a stale record.
    if (interrogation != interrogation_ || !lookForEnemy || session_.isInGame ||
        claimStep_ != ClaimStep::None || answer.result != ReadResult::Found) {
        return;
    }
    if (!passesPairingTest(answer.record, seeker, services_.collator)) {
        return;
    }
    showStopLooking(false);
    setMessage(foundMessage(answer.record.Username));
    foundEnemy = true;
    enemyUser = answer.record;
    enemyTag_ = answer.etag;
}

void MainMenu::connectWithTheEnemy() {
    if (!lookForEnemy) {
        return;
    }
    if (claimStep_ != ClaimStep::None) {
        claimTick();
        return;
    }
    if (session_.isInGame) {
        return;
    }
    // A store that tags its answers is claimed on tags, the own one included: until a poll
    // has told this device its own tag, it polls first.
    if (foundEnemy && enemyUser && (enemyTag_.empty() || !ownTag_.empty())) {
        startClaim();
        return;
    }

    dotCount += 1.0f;
    if (dotCount >= 3.0f) {
        setMessage("Looking for an enemy...");
        dotCount = 0.0f;
    } else if (dotCount >= 2.0f) {
        setMessage("Looking for an enemy..");
    } else if (dotCount >= 1.0f) {
        setMessage("Looking for an enemy.");
    }
    if (foundEnemy) {
        setMessage(foundMessage(enemyUser->Username));
    }
    pollOwnRecord();
}

void MainMenu::pollOwnRecord() {
    const std::uint64_t poll = ++pollsSent_;
    context_.store.readUserTagged(
        context_.settings.mainLink, session_.username, guard([this, poll](TaggedUser own) {
            if (poll <= pollApplied_ || poll <= pollsBeforeOwnWrite_) {
                return;  // an older state than one already seen
            }
            pollApplied_ = poll;
            if (lookForEnemy && !session_.isInGame && claimStep_ == ClaimStep::None) {
                ownRecordSeen(own);
            }
        }));
}

void MainMenu::ownRecordSeen(const TaggedUser& own) {
    if (own.result != ReadResult::Found) {
        return;
    }
    ownTag_ = own.etag;
    const User& record = own.record;
    if (!record.isInGame || record.enemyUsername == session_.username ||
        record.enemyUsername.empty()) {
        session_.enemyUsername = record.enemyUsername;
        return;
    }
    foundEnemy = false;
    enemyUser.reset();
    if (record.isLookingForGame) {
        acknowledgeClaim(record, own.etag);  // a proposal: it holds once this device says so
    } else {
        paired(record.enemyUsername, gameStoreNamedBy(record));
    }
}

void MainMenu::acknowledgeClaim(const User& proposal, const std::string& etag) {
    if (acknowledging_) {
        return;
    }
    acknowledging_ = true;
    showStopLooking(false);
    setMessage(foundMessage(proposal.enemyUsername));
    SessionState accepted = session_;
    accepted.isInGame = true;
    accepted.enemyUsername = proposal.enemyUsername;
    accepted.isLookingForGame = false;
    // A game store the record names is used only when it is one of ours.
    const std::optional<std::string> link = gameStoreNamedBy(proposal);
    accepted.currentGameLink = link;
    const std::string enemy = proposal.enemyUsername;
    // The claimer withdraws a proposal on the same tag: only one of the two can land.
    context_.store.writeIf(context_.settings.mainLink, session_.username,
                           ownAccountRecord(accepted), WriteCondition::matching(etag),
                           guard([this, enemy, link](WriteAnswer answer) {
                               acknowledging_ = false;
                               if (!lookForEnemy || session_.isInGame) {
                                   return;
                               }
                               pollsBeforeOwnWrite_ = pollsSent_;
                               if (answer.outcome == WriteAnswer::Outcome::Written) {
                                   ownTag_ = answer.etag;
                                   paired(enemy, link);
                               } else if (answer.outcome == WriteAnswer::Outcome::Conflict) {
                                   ownRecordSeen(answer.current);
                                   if (!session_.isInGame && !acknowledging_) {
                                       showStopLooking(true);
                                       setMessage("Looking for an enemy");
                                   }
                               }
                               // Failed: the next poll shows whether it landed.
                           }));
}

void MainMenu::paired(const std::string& enemy, const std::optional<std::string>& gameLink) {
    session_.isInGame = true;
    session_.enemyUsername = enemy;
    session_.isLookingForGame = false;
    session_.currentGameLink = gameLink;
    showStopLooking(false);
    setMessage(foundMessage(enemy));
    openMatch();
}

void MainMenu::openMatch() {
    if (services_.scene.find(context_.settings.gameCanvas + "(Clone)") != nullptr) {
        return;
    }
    show(thisUI, false);
    notifyPlayer(services_, notice_texts::MatchFound);
    matches_.openMatch(*this);
}

}  // namespace kl
