// knightline-write-bench: many concurrent writers against a real store on this machine
// (loopback only), each on its own keep-alive connection, writing small members of accounts as
// the game does. Prints the write latency (p50, p99, max) and the failures for each number of
// writers, with the server's log size and memory.
//
//   knightline-write-bench [--writers 16,256] [--seconds 10] [--writes 400000]
//                          [--accounts 10000] [--whole] [--pause-ms 0] [--full-sync]
//                          [--store ...] [--dir /tmp/...]

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/store/bench_support.h"

namespace {

using namespace kl::bench;
namespace fs = std::filesystem;

// One phase: `writers` connections writing for `seconds`, `writes` in all at most.
// Each writer waits `pause` after each answer (none: as fast as the store answers); `whole`
// writes whole accounts instead of one member.
Latencies writePhase(unsigned short port, std::size_t writers, double seconds, std::size_t writes,
                     std::size_t accounts, std::chrono::microseconds pause, bool whole) {
    // Fractions of a second survive in milliseconds: 0.1 becomes 100 ms.
    const auto deadline =
        Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
    // The total is shared out evenly and rounded down: 400000 writes give 16 writers 25000 each
    // and 256 writers 1562 each. A writer makes at least one.
    const std::size_t perWriter = std::max<std::size_t>(1, writes / writers);
    // Sized before the threads start, so each thread fills an element of its own without a lock
    // and its reference stays valid.
    std::vector<Latencies> each(writers);
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < writers; ++w) {
        // The number is captured by value because the loop changes w while the threads run; the
        // rest may be references, as all threads are joined before the function returns.
        threads.emplace_back([&, w] {
            Client client(port);
            // A seed per writer gives each its own sequence of players, repeated in the same order
            // in the next run.
            std::mt19937 random(static_cast<unsigned>(w + 1));
            Latencies& mine = each[w];
            // The deadline is checked between writes, so a write under way when it passes is still
            // finished and counted.
            for (std::size_t i = 0; i < perWriter && Clock::now() < deadline; ++i) {
                const std::size_t player = random() % accounts;
                const std::string target =
                    "/users/player" + std::to_string(player) + (whole ? ".json" : "/Coins.json");
                const std::string body = whole ? account(player, random() % 2 == 0, random() % 1000)
                                               : std::to_string(random() % 1000);
                // Only the request is timed; building the body and the pause stay outside.
                const auto start = Clock::now();
                const auto answer = client.request("PUT", target, body);
                mine.ms.push_back(msSince(start));
                // A refused write is counted and the writer goes on; status 0 ends this writer
                // while the others continue.
                if (answer.status != 200) {
                    ++mine.failures;
                    if (answer.status == 0) {
                        return;  // the connection is gone
                    }
                }
                if (pause.count() > 0) {
                    std::this_thread::sleep_for(pause);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    Latencies all;
    // The single times are pooled, because percentiles of the whole cannot be worked out from the
    // percentiles of each writer.
    for (Latencies& one : each) {
        all.ms.insert(all.ms.end(), one.ms.begin(), one.ms.end());
        all.failures += one.failures;
    }
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> writerCounts = {16, 256};
    double seconds = 10;
    std::size_t writes = 400000;
    std::size_t accounts = 10000;
    bool fullSync = false;
    bool whole = false;
    double pauseMs = 0;
    std::string store =
        (fs::canonical("/proc/self/exe").parent_path() / "knightline-store").string();
    std::string dir;
    CLI::App app{"Write latency of many concurrent writers against a real store"};
    app.add_option("--writers", writerCounts, "Writers of each phase")
        ->delimiter(',')
        ->capture_default_str();
    app.add_option("--seconds", seconds, "Length of each phase at most")
        ->capture_default_str()
        ->check(CLI::Range(0.1, 600.0));
    app.add_option("--writes", writes, "Writes of each phase at most")->capture_default_str();
    app.add_option("--accounts", accounts, "Accounts written first; writes land in them")
        ->capture_default_str()
        ->check(CLI::Range(std::size_t{1}, std::size_t{10000000}));
    app.add_flag("--full-sync", fullSync, "Run the store with --full-sync");
    app.add_flag("--whole", whole, "Write whole accounts instead of one member");
    app.add_option("--pause-ms", pauseMs, "Each writer's pause after each answer")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 10000.0));
    app.add_option("--store", store, "The knightline-store to run")->capture_default_str();
    app.add_option("--dir", dir, "Folder for the database (default: a fresh temporary one)");
    CLI11_PARSE(app, argc, argv);

    // Remembers whether the folder is the program's own, since just that one may be deleted at the
    // end.
    const bool ownDir = dir.empty();
    if (ownDir) {
        dir =
            (fs::temp_directory_path() / ("kl_write_bench_" + std::to_string(::getpid()))).string();
    }
    fs::create_directories(dir);
    const std::string db = (fs::path(dir) / "store.db").string();
    fs::remove(db);

    std::vector<std::string> options;
    if (fullSync) {
        options.push_back("--full-sync");
    }
    Server server = startServer(store, db, options);
    if (server.port == 0) {
        return 1;
    }
    std::size_t failures = 0;
    {
        Client client(server.port);
        Latencies setup;
        // Writes the accounts through the server, one after another, so the phases change members
        // of records that already exist. Their failures count in the exit code, but their times
        // are not reported.
        for (std::size_t i = 0; i < accounts; ++i) {
            const auto put = client.request("PUT", "/users/player" + std::to_string(i) + ".json",
                                            account(i, false, 100));
            setup.failures += put.status != 200;
        }
        failures += setup.failures;
    }
    std::printf("store %s, %zu accounts\n", fullSync ? "--full-sync" : "(default durability)",
                accounts);
    // The phases share one server and one database, so the log size and memory printed for a later
    // phase include what earlier ones left.
    for (std::size_t writers : writerCounts) {
        Latencies phase =
            writePhase(server.port, writers, seconds, writes, accounts,
                       std::chrono::microseconds(static_cast<long>(pauseMs * 1000)), whole);
        const std::string what =
            std::to_string(writers) + " writers, PUT of " + (whole ? "an account" : "one member");
        phase.report(what.c_str());
        std::error_code ec;
        std::printf("    log %.1f MB, server resident memory %.0f MB\n",
                    static_cast<double>(fs::file_size(db + "-wal", ec)) / 1e6,
                    residentKib(server.pid) / 1024.0);
        failures += phase.failures;
    }
    // Stops the server while its database folder still exists.
    stopServer(server);
    if (ownDir) {
        fs::remove_all(dir);
    }
    std::printf("failures: %zu\n", failures);
    return failures == 0 ? 0 : 1;
}
