/*
 * Decides who may be paired, in two passes: plausibleCandidates sifts the store's whole text, and
 * matchmaking repeats the same test on a fresh read of each number returned.
 */
#include "lobby/pairing.h"

#include <nlohmann/json.hpp>

#include "lobby/coin_bands.h"
#include "lobby/name_scan.h"
#include "match/record_json.h"

bool passesPairingTest(const User& record, const Seeker& seeker, const Collator& collator) {
    if (record.isInGame) {
        return false;
    }
    if (record.GameCode != seeker.GameCode) {
        return false;
    }
    if (!record.isLookingForGame) {
        return false;
    }
    if (record.Username == seeker.Username) {
        return false;
    }
    if (!record.isOnline) {
        return false;
    }
    // A shared game code lets players of different coin bands meet.
    if (seeker.GameCode.empty() && coinBand(record.Coins) != coinBand(seeker.Coins)) {
        return false;
    }
    // Only the player whose name sorts first can claim: Ann accepts Ben, but Ben rejects Ann, so
    // they never claim each other.
    return collator.compare(record.Username, seeker.Username) > 0;
}

std::vector<int> plausibleCandidates(std::string_view storeText, int count,
                                     const std::vector<std::size_t>& recordStarts,
                                     const Seeker& seeker, const Collator& collator) {
    std::vector<int> out;
    // Text that is not valid JSON is not sifted: each number goes on to the fresh read.
    const bool json = nlohmann::json::accept(storeText);
    for (int n = 1; n <= count; ++n) {
        if (json) {
            const auto parsed =
                parseUser(recordTextAt(storeText, recordStarts[static_cast<std::size_t>(n)]));
            if (parsed.result != ReadResult::Found ||
                !passesPairingTest(parsed.record, seeker, collator)) {
                continue;
            }
        }
        out.push_back(n);
    }
    return out;
}
