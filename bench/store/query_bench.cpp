// knightline-query-bench: a store of many accounts, measured through the real server on this
// machine (loopback only): start-up time, indexed queries, a whole-tree read streamed (with the
// server's memory growth while it is sent), and small writes after large writes below one
// document. Every phase counts its failures as well as its times.
//
//   knightline-query-bench [--accounts 1000000] [--looking 100] [--requests 2000] [--one-document]
//                          [--store build/bin/knightline-store] [--dir /tmp/...]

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
#include "store/key_path.h"
#include "store/sqlite_storage.h"

namespace {

using namespace kl::bench;
namespace fs = std::filesystem;

// Counts the accounts in an answer by their "Username" key, without parsing the JSON; it relies on
// the key occurring once per account.
std::size_t childrenIn(const std::string& body) {
    std::size_t count = 0;
    for (std::size_t at = body.find("\"Username\""); at != std::string::npos;
         at = body.find("\"Username\"", at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t accounts = 1000000;
    std::size_t looking = 100;
    std::size_t requests = 2000;
    std::string store =
        (fs::canonical("/proc/self/exe").parent_path() / "knightline-store").string();
    std::string dir;
    bool oneDocument = false;
    CLI::App app{"Queries, whole-tree reads and writes against a store of many accounts"};
    app.add_option("--accounts", accounts, "Account records")->capture_default_str();
    app.add_option("--looking", looking, "Of them, looking for a game")->capture_default_str();
    app.add_option("--requests", requests, "Requests per timed phase")->capture_default_str();
    app.add_option("--store", store, "The knightline-store to run")->capture_default_str();
    app.add_option("--dir", dir, "Folder for the database (default: a fresh temporary one)");
    app.add_flag("--one-document", oneDocument,
                 "Store the accounts as one document, as an import in one write leaves them");
    CLI11_PARSE(app, argc, argv);
    // The loop that picks the accounts looking for a game draws until it has this many different
    // ones, and would not end if there were fewer accounts.
    looking = std::min(looking, accounts);

    // A folder named by the user is kept at the end; one made here is removed. The process id in
    // its name keeps two runs at the same time apart.
    const bool ownDir = dir.empty();
    if (ownDir) {
        dir =
            (fs::temp_directory_path() / ("kl_query_bench_" + std::to_string(::getpid()))).string();
    }
    fs::create_directories(dir);
    const std::string db = (fs::path(dir) / "store.db").string();
    // A database left in the folder by an earlier run would add its own accounts to the counts.
    fs::remove(db);
    std::size_t failures = 0;

    // The accounts, written straight into the database.
    {
        // Storage is a local of this block, so it is destroyed before the server opens the same
        // database.
        const auto start = Clock::now();
        auto storage = kl::store::SqliteStorage::open({db, false});
        if (!storage) {
            std::fprintf(stderr, "%s\n", storage.error().c_str());
            return 1;
        }
        // A fixed seed, so runs with the same options choose the same accounts and coins.
        std::mt19937 random(17);
        std::vector<bool> isLooking(accounts, false);
        // Counts an account only when it is first drawn: the draws 5, 9, 5 bring n to 1, 2 and
        // still 2.
        for (std::size_t n = 0; n < looking;) {
            const std::size_t i = random() % accounts;
            n += !isLooking[i];
            isLooking[i] = true;
        }
        std::vector<kl::store::Change> changes;
        std::vector<const kl::store::Change*> batch;
        if (oneDocument) {
            // As an import of an export in one write leaves it, or a store of before.
            std::string all = "{";
            // The comma goes in front of every member but the first, which gives
            // {"player0":...,"player1":...}.
            for (std::size_t i = 0; i < accounts; ++i) {
                all += (i == 0 ? "\"player" : ",\"player") + std::to_string(i) +
                       "\":" + account(i, isLooking[i], static_cast<unsigned>(random() % 100000));
            }
            all += "}";
            const kl::store::Change one{kl::store::Change::Kind::Put, "users", std::move(all)};
            if (!(*storage)->commit({&one})) {
                ++failures;
            }
        }
        for (std::size_t i = 0; i < accounts && !oneDocument; ++i) {
            changes.push_back(
                {kl::store::Change::Kind::Put,
                 std::string("users") + kl::store::kKeySeparator + "player" + std::to_string(i),
                 account(i, isLooking[i], static_cast<unsigned>(random() % 100000))});
            // Commits in groups of 20000 and once more for the rest: 50000 accounts make commits
            // of 20000, 20000 and 10000.
            if (changes.size() == 20000 || i + 1 == accounts) {
                batch.clear();
                // The pointers are taken once the group is full. Taken while changes was still
                // growing, they could dangle after a reallocation.
                for (const auto& change : changes) {
                    batch.push_back(&change);
                }
                if (!(*storage)->commit(batch)) {
                    ++failures;
                }
                changes.clear();
            }
        }
        std::printf("wrote %zu accounts (%zu looking) in %.0f ms\n", accounts, looking,
                    msSince(start));
    }
    std::printf("database: %.1f MB\n", static_cast<double>(fs::file_size(db)) / 1e6);

    Server server = startServer(store, db);
    if (server.port == 0) {
        return 1;
    }
    std::printf("start-up (to listening): %.0f ms\n", server.startMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long baseKib = residentKib(server.pid);
    std::printf("server resident memory after start: %.0f MB\n", baseKib / 1024.0);

    Client client(server.port);
    // Times one query: the first request is printed by itself and left out of the latencies, as it
    // may include work that later ones are spared. The others must answer 200 with the expected
    // number of accounts; that check runs after the time is taken, so scanning the body does not
    // count.
    const auto timeQuery = [&](const char* what, const std::string& target, std::size_t expected) {
        const auto first = Clock::now();
        auto answer = client.request("GET", target);
        std::printf("%-48s first after start: %.1f ms\n", what, msSince(first));
        Latencies latencies;
        for (std::size_t i = 0; i < requests; ++i) {
            const auto start = Clock::now();
            answer = client.request("GET", target);
            latencies.ms.push_back(msSince(start));
            if (answer.status != 200 || childrenIn(answer.body) != expected) {
                ++latencies.failures;
            }
        }
        latencies.report(what);
        failures += latencies.failures;
    };
    timeQuery("orderBy=\"isLookingForGame\"&equalTo=true",
              "/users.json?orderBy=%22isLookingForGame%22&equalTo=true", looking);
    // With fewer than 50 accounts the query can return no more than there are.
    timeQuery("orderBy=\"Coins\"&limitToLast=50", "/users.json?orderBy=%22Coins%22&limitToLast=50",
              std::min<std::size_t>(50, accounts));
    std::printf("server resident memory with two indexes: %.0f MB\n",
                residentKib(server.pid) / 1024.0);

    // The whole tree, streamed; the server's memory is sampled while it sends.
    {
        const long before = residentKib(server.pid);
        std::atomic<bool> reading = true;
        // Written by the sampler thread alone and read here after join(), so it needs no atomic;
        // the flag that ends the sampler does.
        long peak = before;
        std::thread sampler([&] {
            while (reading) {
                peak = std::max(peak, residentKib(server.pid));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        Latencies whole;
        for (int i = 0; i < 3; ++i) {
            const auto start = Clock::now();
            const auto answer = client.request("GET", "/users.json", {}, false);
            whole.ms.push_back(msSince(start));
            // Checks the size by a lower bound of 100 bytes per account, so a cut-off answer
            // counts as a failure: a million accounts must bring at least 100 MB.
            if (answer.status != 200 || answer.bytes < accounts * 100) {
                ++whole.failures;
            }
            if (i == 0) {
                std::printf("whole tree: %.1f MB\n", static_cast<double>(answer.bytes) / 1e6);
            }
        }
        // The sampler must have ended before peak is read, and before its thread object is
        // destroyed, which would end the program if still joinable.
        reading = false;
        sampler.join();
        whole.report("whole-tree read (streamed)");
        std::printf("server resident memory growth while streaming: %.1f MB\n",
                    (peak - before) / 1024.0);
        failures += whole.failures;
    }

    // 300 writes of 250 KB below one document, then small unrelated writes.
    {
        Latencies big;
        // Creates the parent first, so the timed writes all add members to something that exists.
        // This request is not timed.
        client.request("PUT", "/big.json", R"({"first":0})");
        // The two quotes count too: 249998 letters make a JSON string of exactly 250000 bytes, and
        // 300 of them 75 MB.
        const std::string value = "\"" + std::string(250000 - 2, 'b') + "\"";
        for (int i = 0; i < 300; ++i) {
            const auto start = Clock::now();
            const auto answer =
                client.request("PUT", "/big/m" + std::to_string(i) + ".json", value);
            big.ms.push_back(msSince(start));
            big.failures += answer.status != 200;
        }
        big.report("PUT 250 KB below one document (300)");
        Latencies small;
        for (std::size_t i = 0; i < requests; ++i) {
            const auto start = Clock::now();
            // Nine letters and two quotes are the 11 bytes of the report. It overwrites the same
            // key each time, away from the large document.
            const auto answer = client.request("PUT", "/other/k.json", "\"abcdefghi\"");
            small.ms.push_back(msSince(start));
            small.failures += answer.status != 200;
        }
        small.report("11-byte PUT after them");
        failures += big.failures + small.failures;
    }

    // The server is stopped before the folder goes, as it works on the database in there.
    stopServer(server);
    if (ownDir) {
        fs::remove_all(dir);
    }
    std::printf("failures: %zu\n", failures);
    // Failed requests and commits make the exit code 1, so a script can tell a bad run without
    // reading the output.
    return failures == 0 ? 0 : 1;
}
