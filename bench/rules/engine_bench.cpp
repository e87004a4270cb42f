// The engine's strength and speed.
//   kl_engine_bench --ladder [--games N] [--from K] [--to L]   each level against the next
//   kl_engine_bench --greedy [--games N]    level 8 against the greedy bot
//   kl_engine_bench --wins FILE             level 8 on the positions with a win in two moves
//   kl_engine_bench --speed                 perft and search speed, beside stockfish's perft
//   kl_engine_bench --generate-wins N --seed S > FILE
// Games start from random openings of a few moves with fixed seeds; up to 4 games run at once.

#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/rules/engine_games.h"
#include "rules/engine/move_generator.h"

using namespace kl::engine;
using namespace kl::engine::bench;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kThreads = 4;
constexpr int kMaxPlies = 400;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

struct Score {
    double points = 0;  // of the first player
    int wins = 0;
    int losses = 0;
    int unfinished = 0;
    int adjudicated = 0;  // of the wins and losses, those decided by material at the cap
};

// Game g: the first player has side 1 in even games; openings of 4 random plies, the same
// opening for games 2k and 2k + 1.
Score match(const std::function<std::unique_ptr<Player>(std::uint64_t)>& first,
            const std::function<std::unique_ptr<Player>(std::uint64_t)>& second, int games) {
    Score score;
    std::mutex mutex;
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int g; (g = next++) < games;) {
                const Position opening = randomOpening(1000 + g / 2, 4);
                auto a = first(2 * g + 1);
                auto b = second(2 * g + 2);
                const bool firstIsOne = g % 2 == 0;
                const Result r = firstIsOne ? playGame(opening, *a, *b, kMaxPlies)
                                            : playGame(opening, *b, *a, kMaxPlies);
                std::lock_guard lock(mutex);
                const bool adjudicated = r == Result::SideOneAhead || r == Result::SideTwoAhead;
                score.adjudicated += adjudicated ? 1 : 0;
                if (r == Result::Unfinished) {
                    score.points += 0.5;
                    ++score.unfinished;
                } else if ((r == Result::SideOneWins || r == Result::SideOneAhead) == firstIsOne) {
                    score.points += 1;
                    ++score.wins;
                } else {
                    ++score.losses;
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    return score;
}

void report(const std::string& name, const Score& s, int games, double elapsed) {
    std::printf(
        "%-22s %5.1f / %d (%5.1f %%)  wins %d  losses %d  (by material after %d plies %d)"
        "  even after %d plies %d  [%.0f s]\n",
        name.c_str(), s.points, games, 100.0 * s.points / games, s.wins, s.losses, kMaxPlies,
        s.adjudicated, kMaxPlies, s.unfinished, elapsed);
    std::fflush(stdout);
}

int ladder(int games, int from, int to) {
    for (int level = from; level < to; ++level) {
        const auto started = Clock::now();
        const Score s =
            match([level](std::uint64_t seed) { return levelPlayer(level + 1, seed); },
                  [level](std::uint64_t seed) { return levelPlayer(level, seed); }, games);
        report("level " + std::to_string(level + 1) + " vs " + std::to_string(level), s, games,
               seconds(Clock::now() - started));
    }
    return 0;
}

int greedy(int games) {
    const auto started = Clock::now();
    const Score s = match([](std::uint64_t seed) { return levelPlayer(kHighestLevel, seed); },
                          [](std::uint64_t seed) { return greedyPlayer(seed); }, games);
    report("level 8 vs greedy", s, games, seconds(Clock::now() - started));
    return 0;
}

// Random games from the start; at most one position of each, once it has a win in two moves
// and none in one.
int generateWins(int count, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    for (int found = 0; found < count;) {
        Position position = Position::start();
        for (int ply = 0; ply < 200; ++ply) {
            MoveList moves;
            generateMoves(position, moves);
            if (moves.empty()) {
                break;
            }
            if (ply >= 16 && !winsInOne(position) && !winInTwo(position).isNone()) {
                std::cout << position.fen() << '\n';
                ++found;
                break;
            }
            Undo undo;
            position.make(moves[random() % moves.size()], undo);
        }
    }
    return 0;
}

int wins(const std::string& file) {
    std::ifstream in(file);
    if (!in) {
        std::cerr << "cannot read " << file << '\n';
        return 2;
    }
    int total = 0;
    int proven = 0;
    int found = 0;
    double slowest = 0;
    const std::atomic<bool> never{false};
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        ++total;
        const auto position = Position::fromFen(line);
        if (!position) {
            std::cout << "bad FEN: " << line << '\n';
            continue;
        }
        const bool isProven = !winsInOne(*position) && !winInTwo(*position).isNone();
        proven += isProven ? 1 : 0;
        LevelPlayer player(kHighestLevel, 1, 16);
        const auto started = Clock::now();
        const SearchResult r = player.choose(*position, never);
        const double elapsed = seconds(Clock::now() - started);
        slowest = std::max(slowest, elapsed);
        const bool ok = isWinInTwoMove(*position, r.best) && elapsed < 1.0;
        found += ok ? 1 : 0;
        if (!isProven || !ok) {
            std::cout << (isProven ? "missed " : "not a win in two ") << line << " played "
                      << moveText(r.best) << '\n';
        }
    }
    std::printf(
        "win in two: %d positions, %d proven by the exhaustive search, level 8 found "
        "%d within 1 s (slowest %.3f s)\n",
        total, proven, found, slowest);
    return found == total && proven == total ? 0 : 1;
}

struct Timed {
    std::string out;
    double seconds = 0;
};

// stockfish's answer to a perft through a pipe, and the time it took with its start-up.
Timed runStockfish(const std::string& fen, int depth) {
    const std::string command =
        "printf 'position fen " + fen + "\\ngo perft " + std::to_string(depth) +
        "\\nquit\\n' | PATH=\"$PATH:/usr/games\" stockfish 2>/dev/null | grep 'Nodes searched'";
    const auto started = Clock::now();
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char buffer[256] = {};
    Timed timed;
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        timed.out += buffer;
    }
    pipe.reset();
    timed.seconds = seconds(Clock::now() - started);
    if (!timed.out.empty() && timed.out.back() == '\n') {
        timed.out.pop_back();
    }
    return timed;
}

// stockfish's count and speed for the same position; its start-up is timed with a perft of
// depth 1 and taken off.
void stockfishPerft(const std::string& fen, int depth, std::uint64_t nodes) {
    const Timed startUp = runStockfish(fen, 1);
    const Timed timed = runStockfish(fen, depth);
    if (timed.out.empty()) {
        std::printf("    stockfish: not run (is it installed?)\n");
        return;
    }
    const double net = timed.seconds - startUp.seconds;
    if (net < 0.05) {
        std::printf("    stockfish: %s (too quick to time beside its start-up)\n",
                    timed.out.c_str());
        return;
    }
    std::printf("    stockfish: %s in %.3f s, %.3f s without its start-up = %.1f M moves/s\n",
                timed.out.c_str(), timed.seconds, net, nodes / net / 1e6);
}

int speed() {
    struct Case {
        const char* name;
        const char* fen;
        int depth;
    };
    // No castling, en passant or promotion can arise within these depths, so the counts are
    // those of standard chess: in the middlegames no pawn stands where it could make its
    // double step, and none can reach the far row within three moves.
    const Case cases[] = {
        // At depth 5 from the start, 258 sequences end in an en passant capture.
        {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1", 4},
        {"middlegame 1", "r1bq1rk1/4bn2/p1np2p1/1pp1pp1p/1PP1PP1P/P1NP1NP1/4B3/R1BQ1RK1 w - - 0 1",
         6},
        {"middlegame 2", "2r2rk1/1b2q3/p2p1np1/1p2p2p/4P2P/PP1B1NP1/2Q5/2R2RK1 b - - 0 1", 6},
    };
    for (const Case& c : cases) {
        Position position = Position::fromFen(c.fen).value();
        const auto started = Clock::now();
        const std::uint64_t nodes = perft(position, c.depth);
        const double elapsed = seconds(Clock::now() - started);
        std::printf("perft %-13s depth %d: %llu moves in %.3f s = %.1f M moves/s\n", c.name,
                    c.depth, static_cast<unsigned long long>(nodes), elapsed,
                    nodes / elapsed / 1e6);
        stockfishPerft(c.fen, c.depth, nodes);
    }
    {
        Position start = Position::start();
        const auto started = Clock::now();
        const std::uint64_t nodes = perft(start, 5);
        const double elapsed = seconds(Clock::now() - started);
        std::printf(
            "perft start depth 5: %llu moves (standard chess: 4865609, of them 258 en "
            "passant) in %.3f s = %.1f M moves/s\n",
            static_cast<unsigned long long>(nodes), elapsed, nodes / elapsed / 1e6);
    }
    const std::atomic<bool> never{false};
    for (const Case& c : cases) {
        Search search(16);
        const auto started = Clock::now();
        const SearchResult r =
            search.run(Position::fromFen(c.fen).value(),
                       SearchLimits{kMaxPly - 1, 0, std::chrono::seconds(2)}, never);
        const double elapsed = seconds(Clock::now() - started);
        std::printf("search %-12s 2 s: depth %d, %llu nodes = %.2f M nodes/s\n", c.name, r.depth,
                    static_cast<unsigned long long>(r.nodes), r.nodes / elapsed / 1e6);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"The engine's strength and speed."};
    bool doLadder = false, doGreedy = false, doSpeed = false;
    std::string winsFile;
    int games = 40;
    int fromLevel = 1;
    int generate = 0;
    std::uint64_t seed = 1;
    app.add_flag("--ladder", doLadder, "each level against the next");
    int toLevel = kHighestLevel;
    app.add_option("--from", fromLevel, "the lowest level of the ladder")->check(CLI::Range(1, 7));
    app.add_option("--to", toLevel, "the highest level of the ladder")->check(CLI::Range(2, 8));
    app.add_flag("--greedy", doGreedy, "level 8 against the greedy bot");
    app.add_option("--games", games, "games a pairing")->check(CLI::Range(1, 10000));
    app.add_option("--wins", winsFile, "positions with a win in two moves, one FEN a line");
    app.add_flag("--speed", doSpeed, "perft and search speed");
    app.add_option("--generate-wins", generate, "print this many positions with a win in two");
    app.add_option("--seed", seed, "the seed of --generate-wins");
    CLI11_PARSE(app, argc, argv);
    int status = 0;
    if (generate > 0) {
        return generateWins(generate, seed);
    }
    if (doSpeed) {
        status |= speed();
    }
    if (!winsFile.empty()) {
        status |= wins(winsFile);
    }
    if (doGreedy) {
        status |= greedy(games);
    }
    if (doLadder) {
        status |= ladder(games, fromLevel, toLevel);
    }
    return status;
}
