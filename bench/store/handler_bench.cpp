// The request handler alone: no sockets, storage in memory or in a WAL file.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "store/committer.h"
#include "store/record_tree.h"
#include "store/request_handler.h"
#include "store/sqlite_storage.h"

namespace {

using namespace kl::store;

// Zero padding makes text order match number order and gives the names the benchmarks ask for: 500
// becomes "user00500". The 16 bytes hold "user", the longest int with its sign, and the
// terminator.
std::string accountName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "user%05d", i);
    return name;
}

std::string accountRecord(const std::string& name, int coins) {
    return R"({"Username":")" + name +
           R"(","enemyUsername":"default1","GameCode":"","isInGame":false,)"
           R"("Password":"$argon2id$v=19$m=65536,t=2,p=1$c29tZXNhbHQ$RdescudvJCsgt3ub+b+dWRWJTmaaJObG",)"
           R"("isLookingForGame":false,"Coins":)" +
           std::to_string(coins) +
           R"(,"isOnline":true,"CurrentGameLink":"http://127.0.0.1:8787/games1/"})";
}

// A store filled with accounts through the same PUT path that the benchmarks time. The committer
// isn't started, so each write commits on the calling thread.
class Fixture {
  public:
    Fixture(int accounts, const std::string& file) {
        // value() throws when the database can't be opened, so no benchmark runs on a missing
        // store.
        storage_ = std::move(SqliteStorage::open({file, false}).value());
        committer_.emplace(tree_, *storage_);
        handler_.emplace(tree_, *committer_);
        for (int i = 0; i < accounts; ++i) {
            const std::string name = accountName(i);
            call(Method::Put, "/users/" + name + ".json", accountRecord(name, i));
        }
    }

    // Returns the size of the answer's body, not its status. The callback writes to a local
    // variable, so this relies on the handler answering before handle() returns.
    std::size_t call(Method method, const std::string& target, const std::string& body = {}) {
        std::size_t bytes = 0;
        handler_->handle({method, target, body, {}, {}, {}},
                         [&](Response r) { bytes = r.text().size(); });
        return bytes;
    }

  private:
    RecordTree tree_;
    std::unique_ptr<SqliteStorage> storage_;
    // Optional because it can be built only once the constructor body has opened the storage. The
    // order of the members matters: the handler goes first on destruction, then the committer,
    // then the storage and tree they refer to.
    std::optional<Committer> committer_;
    std::optional<RequestHandler> handler_;
};

void BM_GetRecord(benchmark::State& state) {
    Fixture store(10000, ":memory:");
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.call(Method::Get, "/users/user05000.json"));
    }
}
BENCHMARK(BM_GetRecord);

void BM_PutRecordInMemory(benchmark::State& state) {
    // The 10,000 accounts are written before the loop. The timed PUT replaces one that exists, so
    // the tree keeps its size throughout.
    Fixture store(10000, ":memory:");
    const std::string record = accountRecord("user05000", 42);
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.call(Method::Put, "/users/user05000.json", record));
    }
}
BENCHMARK(BM_PutRecordInMemory);

// One transaction per write here; the server groups concurrent writes into one.
void BM_PutRecordWalFile(benchmark::State& state) {
    // The process id keeps two runs at the same time from sharing a database file.
    const auto file = std::filesystem::temp_directory_path() /
                      ("kl_store_bench_" + std::to_string(::getpid()) + ".db");
    {
        // The inner block destroys the store, and so closes the database, before its files are
        // removed.
        Fixture store(1000, file.string());
        const std::string record = accountRecord("user00500", 42);
        for (auto _ : state) {
            benchmark::DoNotOptimize(store.call(Method::Put, "/users/user00500.json", record));
        }
    }
    // SQLite keeps its write-ahead log and shared memory in these side files. It may have deleted
    // them on closing, and remove() accepts a file that isn't there.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(file.string() + suffix);
    }
}
BENCHMARK(BM_PutRecordWalFile);

// Each read after a write into the tree, so that it is assembled, not answered from the cache.
void BM_ReadTree(benchmark::State& state) {
    Fixture store(static_cast<int>(state.range(0)), ":memory:");
    const std::string record = accountRecord("user00001", 42);
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The write is needed only to outdate the assembled text, so its time is left out.
        state.PauseTiming();
        store.call(Method::Put, "/users/user00001.json", record);
        state.ResumeTiming();
        bytes = store.call(Method::Get, "/users/.json");
        benchmark::DoNotOptimize(bytes);
    }
    // Multiplying the last size by the iterations is exact: the same record is written before each
    // read, so all the answers have equal length.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["answer_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ReadTree)->Arg(10000)->Unit(benchmark::kMillisecond);

// Readers of an unchanged tree share the text assembled once.
void BM_ReadTreeUnchanged(benchmark::State& state) {
    // Nothing is written once the loop starts, so only the first read can have to assemble the
    // text.
    Fixture store(static_cast<int>(state.range(0)), ":memory:");
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.call(Method::Get, "/users/.json"));
    }
}
BENCHMARK(BM_ReadTreeUnchanged)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
