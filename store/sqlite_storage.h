#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/unique_fd.h"
#include "store/record_tree.h"
#include "store/storage.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kl::store {

// The durable copy of the tree: one row per stored document, in SQLite (WAL).
//
// A commit returns once its transaction is in the write-ahead log, which survives a crash of
// the process. Copying the log back into the database (the checkpoint, with its fsyncs) runs
// on a thread of its own with a second connection, so commits don't wait for it; the writer
// only finishes the last few pages of a long log so that the log can start over.
//
// A lock file next to the database keeps a second server off it: two servers would each
// answer from their own memory and overwrite each other. A commit fails once the database or
// its log has been deleted under the server: SQLite would go on writing to the unlinked
// files, and every write answered after that would be gone at the next start.
class SqliteStorage : public Storage {
  public:
    struct Options {
        std::string path;       // a file, or ":memory:"
        bool fullSync = false;  // fsync every commit (power-loss durable), not only checkpoints
    };

    // Refuses a database file that exists but is empty; a symbolic link is followed.
    static std::expected<std::unique_ptr<SqliteStorage>, std::string> open(const Options& options);
    ~SqliteStorage() override;

    // Calls `row` for every stored document in key order, on one thread not the caller's,
    // while checking them all (each key a path, each value compact JSON, no key holding both a
    // document and documents below it) and the file itself (quick_check); an error naming the
    // first damaged key, or the damaged pages, when there are.
    std::expected<void, std::string> loadAll(const Row& row) override;

    // Applies all changes in one transaction; on failure nothing is applied.
    std::expected<void, std::string> commit(const std::vector<const Change*>& changes);
    std::expected<void, std::string> commit(const std::vector<const Change*>& changes,
                                            const std::vector<WriteRecord>&) override {
        return commit(changes);
    }

    // Log upkeep that may wait for the disk; the writer calls it after answering a batch.
    void maintain() override;

  private:
    struct ConnectionDeleter {
        void operator()(sqlite3* db) const;
    };
    struct StatementDeleter {
        void operator()(sqlite3_stmt* statement) const;
    };
    using Connection = std::unique_ptr<sqlite3, ConnectionDeleter>;
    using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

    SqliteStorage() = default;
    static std::expected<std::unique_ptr<SqliteStorage>, std::string> openResolved(
        std::unique_ptr<SqliteStorage> storage, const Options& options);
    bool prepare(std::string_view sql, Statement& statement, std::string& error);
    bool run(sqlite3_stmt* statement, std::string& error);
    bool apply(const Change& change, std::string& error);
    // Why the files are no longer where the next start looks for them, if they are not.
    std::optional<std::string> filesGone() const;
    static int onWalCommit(void* self, sqlite3* db, const char* name, int frames);
    void checkpointLoop();
    void stopCheckpoints();

    std::string path_;
    UniqueFd lockFile_;
    UniqueFd databaseFile_;  // held to see its link count
    UniqueFd logFile_;
    // Connections are declared before their statements, so statements are finalized first.
    Connection db_;
    Connection checkpointDb_;
    Statement begin_, commit_, rollback_, put_, eraseOne_, eraseRange_, eraseAll_, selectAll_;

    // The frames of the log the last background checkpoint copied, when it was of the log
    // there now.
    int backfilledFrames() const;

    int walFrames_ = 0;  // frames in the log after the last commit; writer thread only
    int logFrames_ = 0;  // the same, not reset by maintain(); writer thread only
    // Counts the log's restarts; a checkpoint's progress is of the log it began on. Without
    // it a count of the log before the restart would let the writer copy the whole new log
    // itself, with its fsyncs, holding up every write meanwhile.
    std::atomic<std::uint64_t> logGeneration_{0};
    std::atomic<std::uint64_t> progress_{0};  // generation << 32 | frames copied
    std::mutex checkpointMutex_;
    std::condition_variable checkpointWake_;
    bool checkpointWanted_ = false;
    bool stopping_ = false;
    std::thread checkpointer_;
};

}  // namespace kl::store
