// Matchmaking: Play, the whole-store interrogation every 5 seconds, the pairing test on
// fresh reads, the claim and the own-record poll every second, and opening the match.

#include "screens/menu/main_menu.h"
#include "screens/menu/name_scan.h"
#include "screens/menu/pairing.h"
#include "session/game_store_choice.h"
#include "session/own_records.h"
#include "session/player_notices.h"
#include "session/settings_keys.h"

namespace kl {

namespace {
std::string foundMessage(const std::string& enemy) {
    return "Found enemy!(" + enemy + ")\nConnecting...";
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
        if (services_.scene.find(context_.settings.gameCanvas + "(Clone)") != nullptr) {
            return;
        }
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
    context_.store.readTree(context_.settings.mainLink, guard([this](std::string text) {
                                if (!lookForEnemy || session_.isInGame) {
                                    return;
                                }
                                storeText = std::move(text);
                                scanForOpponents();
                            }));
}

void MainMenu::scanForOpponents() {
    scannedCount = 0;
    foundEnemy = false;
    if (scannedNames.size() < static_cast<std::size_t>(kMaxScannedNames) + 1) {
        scannedNames.assign(static_cast<std::size_t>(kMaxScannedNames) + 1, std::string());
    }
    std::vector<std::size_t> recordStarts;
    scannedCount = scanNames(storeText, scannedNames, &recordStarts);

    const Seeker seeker{session_.username, session_.gameCode, session_.coins};
    const std::uint64_t interrogation = ++interrogation_;
    // Only accounts whose entry in the text already passes are read again: the test itself
    // runs on the fresh record.
    const std::vector<int> candidates =
        plausibleCandidates(storeText, scannedCount, recordStarts, seeker, services_.collator);
    lastInterrogationReads_ = candidates.size();
    for (const int n : candidates) {
        context_.store.readUser(context_.settings.mainLink,
                                scannedNames[static_cast<std::size_t>(n)],
                                guard([this, interrogation, seeker](User record) {
                                    pairingAnswer(interrogation, seeker, record);
                                }));
    }
}

void MainMenu::pairingAnswer(std::uint64_t interrogation, const Seeker& seeker,
                             const User& record) {
    // An answer of an earlier interrogation, or one that comes after looking has ended or
    // the pairing is known, would claim a stale record.
    if (interrogation != interrogation_ || !lookForEnemy || session_.isInGame) {
        return;
    }
    if (!passesPairingTest(record, seeker, services_.collator)) {
        return;
    }
    showStopLooking(false);
    setMessage(foundMessage(record.Username));
    foundEnemy = true;
    enemyUser = record;
}

void MainMenu::connectWithTheEnemy() {
    if (!lookForEnemy || session_.isInGame) {
        return;
    }
    if (foundEnemy && enemyUser) {
        foundEnemy = false;
        User claim = *enemyUser;
        claim.isInGame = true;
        claim.enemyUsername = session_.username;
        claim.isLookingForGame = false;
        claim.CurrentGameLink = session_.currentGameLink;
        context_.store.write(context_.settings.mainLink, claim.Username, claim);

        session_.isInGame = true;
        session_.enemyUsername = claim.Username;
        session_.isLookingForGame = false;
        writeOwnRecord();
        claimed_ = claim.Username;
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

    context_.store.readUser(context_.settings.mainLink, session_.username,
                            guard([this](User record) {
                                // A claimer knows its pairing; an older poll answer would undo it.
                                if (!lookForEnemy || claimed_) {
                                    return;
                                }
                                session_.isInGame = record.isInGame;
                                session_.enemyUsername = record.enemyUsername;
                                if (session_.isInGame) {
                                    session_.currentGameLink = gameStoreNamedBy(record);
                                    showStopLooking(false);
                                    setMessage(foundMessage(record.enemyUsername));
                                }
                            }));
}

void MainMenu::confirmClaimThenOpen() {
    if (confirmingClaim_) {
        return;
    }
    confirmingClaim_ = true;
    const std::string name = *claimed_;
    // Another claimer may have written the same player since: open the match only while
    // that player's record still names this one.
    auto stillOurs = [this, name] {
        confirmingClaim_ = false;
        return lookForEnemy && session_.isInGame && claimed_ == name;
    };
    context_.store.readUser(context_.settings.mainLink, name, guard([this, stillOurs](User record) {
                                if (!stillOurs()) {
                                    return;
                                }
                                if (record.isInGame && record.enemyUsername == session_.username) {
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

void MainMenu::openMatch() {
    if (services_.scene.find(context_.settings.gameCanvas + "(Clone)") != nullptr) {
        return;
    }
    claimed_.reset();
    show(thisUI, false);
    notifyPlayer(services_, notice_texts::MatchFound);
    matches_.openMatch(*this);
}

void MainMenu::backToLooking() {
    claimed_.reset();
    foundEnemy = false;
    enemyUser.reset();
    session_.isInGame = false;
    session_.isLookingForGame = true;
    writeOwnRecord();
    showStopLooking(true);
    dotCount = 0.0f;
    setMessage("Looking for an enemy");
}

}  // namespace kl
