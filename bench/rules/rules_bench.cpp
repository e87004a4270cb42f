// Speed of the rules: the legal-move probe of one side in a busy middlegame (goal: under
// 0.2 ms) and perft from the start (goal: perft(5) under 2 s on one core).

#include <benchmark/benchmark.h>

#include "rules/fen.h"
#include "rules/move_generation.h"
#include "rules/perft.h"

using namespace kl;

namespace {

// Both sides still have all sixteen pieces; every piece has room to move.
constexpr const char* kMiddlegame =
    "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/2NP1N2/PPP2PPP/R1BQK2R w - - 0 1";

FenPosition position(const char* fen) {
    return parseFen(fen).value();
}

// Every candidate of all sixteen pieces goes through the check test: no early stop.
void BM_LegalTargetsAllPieces(benchmark::State& state) {
    FenPosition p = position(kMiddlegame);
    std::size_t targets = 0;
    for (auto _ : state) {
        targets = 0;
        for (int id = 0; id < 16; ++id) {
            targets += legalTargets(p.board, Side::One, id).size();
        }
        benchmark::DoNotOptimize(targets);
    }
    state.counters["targets"] = static_cast<double>(targets);
}
BENCHMARK(BM_LegalTargetsAllPieces)->Unit(benchmark::kMicrosecond);

void BM_HasAnyLegalMove(benchmark::State& state) {
    FenPosition p = position(kMiddlegame);
    for (auto _ : state) {
        benchmark::DoNotOptimize(hasAnyLegalMove(p.board, Side::One));
    }
}
BENCHMARK(BM_HasAnyLegalMove)->Unit(benchmark::kMicrosecond);

void BM_PerftStart(benchmark::State& state) {
    const BoardModel board = standardBoard();
    const int depth = static_cast<int>(state.range(0));
    std::uint64_t nodes = 0;
    for (auto _ : state) {
        nodes = perft(board, Side::One, depth);
        benchmark::DoNotOptimize(nodes);
    }
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(nodes),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PerftStart)->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
