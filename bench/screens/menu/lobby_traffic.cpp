// Requests and bytes one looking device sends and receives per 5 seconds with N accounts
// in the store, none of which it can pair with (the steady state of a long search), and
// with some looking in other bands. Prints one line per case.
// Usage: kl_lobby_traffic [accounts ...]   (default: 100 1000 10000)

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lobby_device.h"
#include "records/record_address.h"

using namespace kl;

namespace {

struct Traffic {
    std::size_t requests = 0;
    std::size_t treeReads = 0;
    std::size_t recordReads = 0;
    std::size_t writes = 0;
    std::size_t bytesIn = 0;
};

// The next 5 seconds of looking, from one findEnemy tick to the next.
Traffic measure(int accounts, int lookingOthers) {
    LobbyDevice device(accounts, lookingOthers);
    // Others that look are in the top band; this device has 200 coins and cannot pair.
    for (int i = 0; i < lookingOthers; ++i) {
        const std::string name = "user" + std::to_string(100000 + i);
        auto parsed = parseUser(*device.store.raw(device.settings.mainLink, name));
        parsed.record.Coins = 4500;
        device.store.setRaw(device.settings.mainLink, name, toJson(parsed.record));
    }
    device.menu->onPlay();
    device.platform.advance(4.5);  // into the search, between two findEnemy ticks
    const std::size_t from = device.store.requests().size();
    const std::size_t bytesFrom = device.store.bytesAnswered();
    device.platform.advance(5.0);
    Traffic t;
    const std::string tree = treeAddress(device.settings.mainLink);
    for (std::size_t k = from; k < device.store.requests().size(); ++k) {
        const auto& r = device.store.requests()[k];
        ++t.requests;
        if (r.method == InProcessRecordStore::Method::Put ||
            r.method == InProcessRecordStore::Method::Delete) {
            ++t.writes;
        } else if (r.method == InProcessRecordStore::Method::Query || r.address == tree) {
            ++t.treeReads;
        } else {
            ++t.recordReads;
        }
    }
    t.bytesIn = device.store.bytesAnswered() - bytesFrom;
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty()) {
        sizes = {100, 1000, 10000};
    }
    for (const int n : sizes) {
        for (const int looking : {0, 50}) {
            const Traffic t = measure(n, looking);
            std::printf(
                "accounts=%d looking_elsewhere=%d per_5s: requests=%zu (tree or query=%zu "
                "records=%zu "
                "writes=%zu) bytes_in=%zu; reading every account would be %d requests\n",
                n, looking, t.requests, t.treeReads, t.recordReads, t.writes, t.bytesIn, n + 1 + 5);
        }
    }
    return 0;
}
