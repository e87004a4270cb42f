// Matchmaking: Play, the whole-store interrogation every 5 seconds, the pairing test on
// fresh reads, the claim and the own-record poll every second, and opening the match.

#include "accounts/register_login.h"
#include "lobby/connecting.h"
#include "lobby/name_scan.h"
#include "lobby/pairing.h"
#include "lobby/settings_keys.h"
#include "match/match_screen.h"

namespace kl {

namespace {
std::string foundMessage(const std::string& enemy) {
    return "Found enemy!(" + enemy + ")\nConnecting...";
}
}  // namespace

// Picks the store for the next match from the count that GameScript::start raises. A count of 51
// wraps to 0 and so to the first store again. With no stores configured, CurrentGameLink keeps its
// value, and the early return also keeps size() - 1 below from wrapping round.
void Connecting::chooseGameStore() {
    Settings& settings = services_.settings;
    if (settings.getInt(settings_keys::MatchesPlayed) > 50) {
        settings.setInt(settings_keys::MatchesPlayed, 0);
    }
    const int played = settings.getInt(settings_keys::MatchesPlayed);
    const auto& stores = context_.settings.GameDatabases;
    if (stores.empty()) {
        return;
    }
    // Ten matches per store: up to 10 the first, 11 to 20 the second, ... 41 to 50 the fifth.
    const std::size_t index = played <= 10 ? 0 : static_cast<std::size_t>((played - 1) / 10);
    // With fewer than five stores the last one takes the rest: of three stores, a count of 41
    // gives index 4, cut to 2.
    CurrentGameLink = stores[std::min(index, stores.size() - 1)];
}

void Connecting::OnPlay() {
    playClick();
    show(LeaderboardButton, false);
    show(SwitchAccountButton, false);
    dotsNr = 0.0f;
    show(PlayButton, false);
    show(StopLookingButton, true);
    showStopLooking(true);

    setMessage("Looking for an enemy");
    show(Message, true);

    // Read before writeOwnRecord below, since two players pair only when their codes are equal. An
    // empty code means an open search by coin band; a code marks the match as friendly.
    GameCode = GameCodeField != nullptr && GameCodeField->textInput ? GameCodeField->textInput->text
                                                                    : std::string();
    services_.settings.setInt(settings_keys::Friendly, GameCode.empty() ? 0 : 1);

    show(GameCodeField, false);
    show(TutorialButton, false);

    isInGame = false;
    isLookingForGame = true;
    writeOwnRecord();

    // LookForEnemy drives this device's timers, while isLookingForGame is the shared flag set
    // before the record is published. Both are needed for a search.
    LookForEnemy = true;
}

void Connecting::OnStopLooking() {
    // Also publishes that this player no longer looks and forgets a claim, so a late confirmation
    // opens nothing.
    Reset();
    LookForEnemy = false;
}

// Each tick takes one of three paths: open the match once paired, wait while a found enemy is
// still to be claimed by ConnectWithTheEnemy, or read the whole store for a new interrogation.
void Connecting::FindEnemy() {
    if (!LookForEnemy) {
        return;
    }
    if (isInGame) {
        // LookForEnemy stays true after the match opens, so the timer still gets here during play;
        // the match screen's presence is what stops it.
        if (services_.scene.find(context_.settings.GameCanvas + "(Clone)") != nullptr) {
            return;
        }
        // With a claim, this device made the pairing and must check that it still holds. Without
        // one, the pairing was read from the own record, where the other player had written it.
        if (claimed_) {
            confirmClaimThenOpen();
        } else {
            openMatch();
        }
        return;
    }
    if (foundEnemy) {
        return;
    }
    context_.store.readTree(context_.settings.MainLink, guard([this](std::string text) {
                                // Looking may have stopped, or the one-second poll may have found
                                // a pairing, while the read was under way.
                                if (!LookForEnemy || isInGame) {
                                    return;
                                }
                                allDataBase = std::move(text);
                                InterogateDataBase();
                            }));
}

void Connecting::InterogateDataBase() {
    nr = 0;
    foundEnemy = false;
    if (DatabaseUsernames.size() < static_cast<std::size_t>(kMaxScannedNames) + 1) {
        DatabaseUsernames.assign(static_cast<std::size_t>(kMaxScannedNames) + 1, std::string());
    }
    std::vector<std::size_t> recordStarts;
    nr = scanNames(allDataBase, DatabaseUsernames, &recordStarts);

    // Copied into each callback, so answers are judged by the code and coins this interrogation
    // began with.
    const Seeker seeker{Username, GameCode, RegisterLogin::Coins};
    const std::uint64_t interrogation = ++interrogation_;
    // Only accounts whose entry in the text already passes are read again: the test itself
    // runs on the fresh record.
    const std::vector<int> candidates =
        plausibleCandidates(allDataBase, nr, recordStarts, seeker, services_.collator);
    // Each candidate costs one request, so this is also the number of reads sent below.
    lastInterrogationReads_ = candidates.size();
    for (const int n : candidates) {
        context_.store.readUser(context_.settings.MainLink,
                                DatabaseUsernames[static_cast<std::size_t>(n)],
                                guard([this, interrogation, seeker](User record) {
                                    pairingAnswer(interrogation, seeker, record);
                                }));
    }
}

void Connecting::pairingAnswer(std::uint64_t interrogation, const Seeker& seeker,
                               const User& record) {
    // An answer of an earlier interrogation, or one that comes after looking has ended or
    // the pairing is known, would claim a stale record.
    if (interrogation != interrogation_ || !LookForEnemy || isInGame) {
        return;
    }
    if (!passesPairingTest(record, seeker, services_.collator)) {
        return;
    }
    showStopLooking(false);
    setMessage(foundMessage(record.Username));
    // Several answers may pass before the next one-second tick; each replaces the one before, and
    // the last to arrive is claimed.
    foundEnemy = true;
    enemyUser = record;
}

// Runs every second while looking. It either claims the enemy found by pairingAnswer or, with none
// found, polls the own record to learn whether someone has claimed this player.
void Connecting::ConnectWithTheEnemy() {
    if (!LookForEnemy || isInGame) {
        return;
    }
    if (foundEnemy && enemyUser) {
        foundEnemy = false;
        // Starts from the record just read, so only the pairing fields differ when it is written
        // back. The claimer's store link goes with it, which puts both players on the same game
        // store.
        User claim = *enemyUser;
        claim.isInGame = true;
        claim.enemyUsername = Username;
        claim.isLookingForGame = false;
        claim.CurrentGameLink = CurrentGameLink;
        context_.store.write(context_.settings.MainLink, claim.Username, claim);

        isInGame = true;
        enemyUsername = claim.Username;
        isLookingForGame = false;
        writeOwnRecord();
        claimed_ = claim.Username;
        return;
    }

    // One dot more each second, then round again: 1, 2, 3 (set back to 0), 1.
    dotsNr += 1.0f;
    if (dotsNr >= 3.0f) {
        setMessage("Looking for an enemy...");
        dotsNr = 0.0f;
    } else if (dotsNr >= 2.0f) {
        setMessage("Looking for an enemy..");
    } else if (dotsNr >= 1.0f) {
        setMessage("Looking for an enemy.");
    }

    context_.store.readUser(context_.settings.MainLink, Username, guard([this](User record) {
                                // A claimer knows its pairing; an older poll answer would undo it.
                                if (!LookForEnemy || claimed_) {
                                    return;
                                }
                                isInGame = record.isInGame;
                                enemyUsername = record.enemyUsername;
                                if (isInGame) {
                                    // The claimed player takes over the claimer's store instead of
                                    // its own choice; the next FindEnemy tick opens the match.
                                    CurrentGameLink = record.CurrentGameLink;
                                    showStopLooking(false);
                                    setMessage(foundMessage(record.enemyUsername));
                                }
                            }));
}

// Needs claimed_ to be set. The flag allows one confirming read at a time, as FindEnemy may tick
// again before the answer.
void Connecting::confirmClaimThenOpen() {
    if (confirmingClaim_) {
        return;
    }
    confirmingClaim_ = true;
    const std::string name = *claimed_;
    // Another claimer may have written the same player since: open the match only while
    // that player's record still names this one.
    auto stillOurs = [this, name] {
        // Cleared even when the answer comes too late to count; otherwise no later claim could be
        // confirmed.
        confirmingClaim_ = false;
        return LookForEnemy && isInGame && claimed_ == name;
    };
    context_.store.readUser(context_.settings.MainLink, name, guard([this, stillOurs](User record) {
                                if (!stillOurs()) {
                                    return;
                                }
                                // If Ann and Abe both claim Ben and Abe's write lands last, Ben's
                                // record names Abe: Abe opens the match and Ann goes back to
                                // looking.
                                if (record.isInGame && record.enemyUsername == Username) {
                                    openMatch();
                                } else {
                                    backToLooking();
                                }
                            }),
                            guard([this, stillOurs](ReadResult result) {
                                // A failed read tries again on the next tick; a record that is gone
                                // is no match.
                                if (stillOurs() && result == ReadResult::Missing) {
                                    backToLooking();
                                }
                            }));
}

void Connecting::openMatch() {
    // Checked again here because a confirmation arrives some time after FindEnemy made its own
    // check.
    if (services_.scene.find(context_.settings.GameCanvas + "(Clone)") != nullptr) {
        return;
    }
    claimed_.reset();
    show(ThisUI, false);
    openMatchScreen(context_, *this);
}

// Gives up a lost claim without leaving the search: LookForEnemy is still true, so the timers
// carry on. The write replaces the "in game" record published with the claim, which would keep
// others from pairing with this player.
void Connecting::backToLooking() {
    claimed_.reset();
    foundEnemy = false;
    enemyUser.reset();
    isInGame = false;
    isLookingForGame = true;
    writeOwnRecord();
    showStopLooking(true);
    dotsNr = 0.0f;
    setMessage("Looking for an enemy");
}

}  // namespace kl
