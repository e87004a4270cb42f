#include "screens/menu/pairing.h"

#include <nlohmann/json.hpp>

#include "records/record_json.h"
#include "screens/menu/coin_bands.h"
#include "screens/menu/name_scan.h"

namespace kl {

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
    if (seeker.GameCode.empty() && coinBand(record.Coins) != coinBand(seeker.Coins)) {
        return false;
    }
    return collator.compare(record.Username, seeker.Username) > 0;
}

namespace {
// Members that fail the test whatever else the record holds, in the compact form the store
// writes. Only a sure failure skips the full reading: a quote inside a string value is
// escaped, so these cannot match there.
constexpr std::string_view kSureFailures[] = {R"("isInGame":true)", R"("isLookingForGame":false)",
                                              R"("isOnline":false)"};

bool surelyFails(std::string_view recordText) {
    for (const std::string_view member : kSureFailures) {
        if (recordText.find(member) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}
}  // namespace

std::vector<int> plausibleCandidates(std::string_view storeText, int count,
                                     const std::vector<std::size_t>& recordStarts,
                                     const Seeker& seeker, const Collator& collator) {
    std::vector<int> out;
    const bool json = nlohmann::json::accept(storeText);
    for (int n = 1; n <= count; ++n) {
        if (json) {
            const std::string_view entry =
                recordTextAt(storeText, recordStarts[static_cast<std::size_t>(n)]);
            if (surelyFails(entry)) {
                continue;
            }
            const auto parsed = parseUser(entry);
            if (parsed.result != ReadResult::Found ||
                !passesPairingTest(parsed.record, seeker, collator)) {
                continue;
            }
        }
        out.push_back(n);
    }
    return out;
}

}  // namespace kl
