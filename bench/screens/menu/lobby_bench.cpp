// How long the leaderboard of 10,000 accounts takes to fill: the whole open (read of the
// in-process store, scan, sort, 10,000 rows, the scroll window) and the scan and sort
// alone, for coins in any order and for the sort's worst order (ascending in the text).

#include <benchmark/benchmark.h>

#include "lobby_device.h"
#include "screens/menu/interrogation.h"
#include "screens/menu/leaderboard.h"

using namespace kl;

namespace {

void LeaderboardOpen(benchmark::State& state) {
    LobbyDevice device(static_cast<int>(state.range(0)), 0, state.range(1) != 0);
    for (auto _ : state) {
        device.menu->onShowLeaderboardPanel();
        device.platform.settle();
        benchmark::DoNotOptimize(device.menu->leaderboard().rows().childCount());
    }
}
BENCHMARK(LeaderboardOpen)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->ArgNames({"accounts", "ascending"})
    ->Unit(benchmark::kMillisecond);

void LeaderboardScanAndSort(benchmark::State& state) {
    LobbyDevice device(static_cast<int>(state.range(0)), 0, state.range(1) != 0);
    const std::string text = device.store.treeText(device.settings.mainLink);
    for (auto _ : state) {
        benchmark::DoNotOptimize(leaderboardEntries(text));
    }
}
BENCHMARK(LeaderboardScanAndSort)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->ArgNames({"accounts", "ascending"})
    ->Unit(benchmark::kMillisecond);

// One interrogation of the whole-store text: the reading of the accounts, the pairing test
// and the fresh reads, up to the candidate.
void Interrogation(benchmark::State& state) {
    LobbyDevice device(static_cast<int>(state.range(0)), 10);
    Timers timers(device.platform.scheduler, device.platform.stepper);
    std::optional<Candidate> found;
    kl::Interrogation interrogation(
        device.context, timers, [] { return true; },
        [&found](Candidate candidate) { found = std::move(candidate); });
    device.session.gameCode = "";
    const std::string text = device.store.treeText(device.settings.mainLink);
    std::size_t failures = 0;
    for (auto _ : state) {
        found.reset();
        interrogation.scanForOpponents(text);
        device.platform.settle();
        failures += found ? 0 : 1;  // some of the 10 looking players are in its band
    }
    state.counters["failures"] = static_cast<double>(failures);
}
BENCHMARK(Interrogation)->Arg(10000)->ArgName("accounts")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
