// How long the leaderboard of 10,000 accounts takes to fill: the whole open (read of the
// in-process store, scan, sort, 10,000 rows, the scroll window) and the scan and sort
// alone, for coins in any order and for the sort's worst order (ascending in the text).

#include <benchmark/benchmark.h>

#include "lobby/leaderboard.h"
#include "lobby_device.h"

using namespace kl;

namespace {

void LeaderboardOpen(benchmark::State& state) {
    LobbyDevice device(static_cast<int>(state.range(0)), 0, state.range(1) != 0);
    for (auto _ : state) {
        device.menu->OnShowLeaderboardPanel();
        device.platform.settle();
        benchmark::DoNotOptimize(device.menu->LeaderBoardElementParent->childCount());
    }
}
BENCHMARK(LeaderboardOpen)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->ArgNames({"accounts", "ascending"})
    ->Unit(benchmark::kMillisecond);

void LeaderboardScanAndSort(benchmark::State& state) {
    LobbyDevice device(static_cast<int>(state.range(0)), 0, state.range(1) != 0);
    const std::string text = device.store.treeText(device.settings.MainLink);
    for (auto _ : state) {
        benchmark::DoNotOptimize(leaderboardEntries(text));
    }
}
BENCHMARK(LeaderboardScanAndSort)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->ArgNames({"accounts", "ascending"})
    ->Unit(benchmark::kMillisecond);

// One interrogation: the name scan, the plausibility pass over the text and the reads.
void Interrogation(benchmark::State& state) {
    LobbyDevice device(static_cast<int>(state.range(0)), 10);
    device.menu->OnPlay();
    device.menu->allDataBase = device.store.treeText(device.settings.MainLink);
    for (auto _ : state) {
        device.menu->InterogateDataBase();
        device.platform.settle();
    }
}
BENCHMARK(Interrogation)->Arg(10000)->ArgName("accounts")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
