#include "store/sqlite_storage.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

namespace kl::store {

namespace {

// Log sizes in pages of 4 KiB. The background checkpointer wakes every kCheckpointFrames new
// pages. The log can only start over once a checkpoint has copied all of it, which under
// steady writes only the writer itself can do; that waits for fsyncs and holds up the
// following commits for tens of milliseconds, so it is done rarely: once the log has
// kRestartFrames pages and at most kTailFrames are left to copy, or at kMaxFrames in any case.
// The log file is reused in place, so it stays at about kRestartFrames pages (128 MiB).
constexpr int kCheckpointFrames = 128;
constexpr int kRestartFrames = 32768;
constexpr int kTailFrames = 1024;
constexpr int kMaxFrames = 131072;

bool execute(sqlite3* db, const std::string& sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        error = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        return false;
    }
    return true;
}

}  // namespace

void SqliteStorage::ConnectionDeleter::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}

void SqliteStorage::StatementDeleter::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

std::expected<std::unique_ptr<SqliteStorage>, std::string> SqliteStorage::open(
    const Options& options) {
    std::unique_ptr<SqliteStorage> storage(new SqliteStorage());
    storage->path_ = options.path;
    if (options.path != ":memory:") {
        namespace fs = std::filesystem;
        std::error_code ec;
        // A linked database is used where it is: its log and lock file go next to it.
        if (fs::is_symlink(options.path, ec)) {
            // A link to a file yet to be made is followed too, when the folder is there.
            fs::path target = options.path;
            for (int hops = 0; hops < 40 && fs::is_symlink(target, ec); ++hops) {
                const fs::path next = fs::read_symlink(target, ec);
                target = next.is_absolute() ? next : target.parent_path() / next;
            }
            target = fs::weakly_canonical(target, ec);
            if (ec || fs::is_symlink(target, ec) || !fs::is_directory(target.parent_path(), ec)) {
                return std::unexpected("the database " + options.path + " is a symbolic link to " +
                                       fs::read_symlink(options.path, ec).string() +
                                       ", whose folder does not exist");
            }
            storage->path_ = target.string();
        }
        const std::string& path = storage->path_;
        if (fs::exists(path, ec) && !fs::is_regular_file(path, ec)) {
            return std::unexpected("the database " + options.path + " is not a file");
        }
        // A store's database file is never empty, unless all it holds is still in its log.
        if (fs::exists(path, ec) && fs::file_size(path, ec) == 0 &&
            !(fs::exists(path + "-wal", ec) && fs::file_size(path + "-wal", ec) > 0)) {
            return std::unexpected("the database " + options.path +
                                   " exists but is empty; move it away to start a new store");
        }
    }
    const Options resolved{storage->path_, options.fullSync};
    return openResolved(std::move(storage), resolved);
}

std::expected<std::unique_ptr<SqliteStorage>, std::string> SqliteStorage::openResolved(
    std::unique_ptr<SqliteStorage> storage, const Options& options) {
    std::string error;
    const bool inMemory = options.path == ":memory:";
    if (!inMemory) {
        const std::string lockPath = options.path + ".lock";
        storage->lockFile_.reset(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        if (!storage->lockFile_) {
            return std::unexpected("cannot open " + lockPath + ": " + std::strerror(errno));
        }
        if (::flock(storage->lockFile_.get(), LOCK_EX | LOCK_NB) != 0) {
            return std::unexpected("database " + options.path + " is in use by another server");
        }
    }

    const auto connect = [&](Connection& connection) {
        sqlite3* raw = nullptr;
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        const int rc = sqlite3_open_v2(options.path.c_str(), &raw, flags, nullptr);
        connection.reset(raw);
        if (rc != SQLITE_OK) {
            error = "cannot open database " + options.path + ": " +
                    (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
            return false;
        }
        sqlite3_busy_timeout(raw, 10000);
        return true;
    };
    if (!connect(storage->db_)) {
        return std::unexpected(error);
    }
    const std::string setup = std::string(
                                  "PRAGMA journal_mode=WAL;"
                                  "PRAGMA synchronous=") +
                              (options.fullSync ? "FULL;" : "NORMAL;") +
                              "CREATE TABLE IF NOT EXISTS documents("
                              " key TEXT PRIMARY KEY NOT NULL,"
                              " value TEXT NOT NULL) WITHOUT ROWID;";
    if (!execute(storage->db_.get(), setup, error)) {
        return std::unexpected("cannot use database " + options.path + ": " + error);
    }
    // Replaces the automatic checkpoint of the committing connection.
    sqlite3_wal_hook(storage->db_.get(), &SqliteStorage::onWalCommit, storage.get());

    Statement* statements[] = {&storage->begin_,    &storage->commit_,   &storage->rollback_,
                               &storage->put_,      &storage->eraseOne_, &storage->eraseRange_,
                               &storage->eraseAll_, &storage->selectAll_};
    const char* sql[] = {
        "BEGIN IMMEDIATE",
        "COMMIT",
        "ROLLBACK",
        "INSERT OR REPLACE INTO documents(key, value) VALUES(?1, ?2)",
        "DELETE FROM documents WHERE key = ?1",
        "DELETE FROM documents WHERE key >= ?1 AND key < ?2",
        "DELETE FROM documents",
        "SELECT key, value FROM documents",
    };
    for (std::size_t i = 0; i < std::size(sql); ++i) {
        if (!storage->prepare(sql[i], *statements[i], error)) {
            return std::unexpected(error);
        }
    }

    if (!inMemory) {
        if (!connect(storage->checkpointDb_) ||
            !execute(storage->checkpointDb_.get(),
                     std::string("PRAGMA synchronous=") + (options.fullSync ? "FULL" : "NORMAL"),
                     error)) {
            return std::unexpected(error);
        }
        // The log exists from here on: setting WAL mode created it.
        storage->databaseFile_.reset(::open(options.path.c_str(), O_RDONLY | O_CLOEXEC));
        storage->logFile_.reset(::open((options.path + "-wal").c_str(), O_RDONLY | O_CLOEXEC));
        if (const auto gone = storage->filesGone()) {
            return std::unexpected(*gone);
        }
        storage->checkpointer_ = std::thread([s = storage.get()] { s->checkpointLoop(); });
    }
    return storage;
}

SqliteStorage::~SqliteStorage() {
    stopCheckpoints();
    // Closing the last connection checkpoints the whole log and removes it.
    checkpointDb_.reset();
}

void SqliteStorage::stopCheckpoints() {
    if (!checkpointer_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(checkpointMutex_);
        stopping_ = true;
    }
    checkpointWake_.notify_one();
    checkpointer_.join();
}

int SqliteStorage::onWalCommit(void* self, sqlite3*, const char*, int frames) {
    auto* storage = static_cast<SqliteStorage*>(self);
    if (frames < storage->logFrames_) {
        // The log started over: what the checkpointer copied of the one before counts no more.
        ++storage->logGeneration_;
    }
    storage->logFrames_ = frames;
    storage->walFrames_ = frames;
    if (storage->checkpointer_.joinable() &&
        frames - storage->backfilledFrames() >= kCheckpointFrames) {
        {
            std::lock_guard lock(storage->checkpointMutex_);
            storage->checkpointWanted_ = true;
        }
        storage->checkpointWake_.notify_one();
    }
    return SQLITE_OK;
}

void SqliteStorage::checkpointLoop() {
    // Copying the log waits for the disk and can take a while; on a machine of two cores it
    // must not take the CPU from the threads that answer requests.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
    for (;;) {
        {
            std::unique_lock lock(checkpointMutex_);
            checkpointWake_.wait_for(lock, std::chrono::seconds(1),
                                     [&] { return stopping_ || checkpointWanted_; });
            if (stopping_) {
                return;
            }
            checkpointWanted_ = false;
        }
        int logFrames = 0;
        int copied = 0;
        const std::uint64_t generation = logGeneration_.load();
        if (sqlite3_wal_checkpoint_v2(checkpointDb_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                      &logFrames, &copied) == SQLITE_OK) {
            progress_ = (generation << 32) | static_cast<std::uint32_t>(copied);
        }
    }
}

int SqliteStorage::backfilledFrames() const {
    const std::uint64_t progress = progress_.load();
    if ((progress >> 32) != (logGeneration_.load() & 0xFFFFFFFF)) {
        return 0;  // of a log that is gone, or of a checkpoint that began before it started
    }
    return static_cast<int>(progress & 0xFFFFFFFF);
}

bool SqliteStorage::prepare(std::string_view sql, Statement& statement, std::string& error) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()),
                           SQLITE_PREPARE_PERSISTENT, &raw, nullptr) != SQLITE_OK) {
        error = std::string("cannot prepare statement: ") + sqlite3_errmsg(db_.get());
        return false;
    }
    statement.reset(raw);
    return true;
}

bool SqliteStorage::run(sqlite3_stmt* statement, std::string& error) {
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        error = sqlite3_errmsg(db_.get());
        return false;
    }
    return true;
}

std::optional<std::string> SqliteStorage::filesGone() const {
    for (const auto* file : {&databaseFile_, &logFile_}) {
        struct stat status {};
        if (!*file || ::fstat(file->get(), &status) != 0 || status.st_nlink == 0) {
            return "the database files " + path_ + (file == &logFile_ ? "-wal" : "") +
                   " were removed";
        }
    }
    return std::nullopt;
}

bool SqliteStorage::apply(const Change& change, std::string& error) {
    const auto bind = [](sqlite3_stmt* statement, int index, std::string_view text) {
        sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_STATIC);
    };
    if (change.kind == Change::Kind::Put) {
        bind(put_.get(), 1, change.key);
        bind(put_.get(), 2, change.value);
        return run(put_.get(), error);
    }
    if (change.key.empty()) {
        return run(eraseAll_.get(), error);
    }
    const std::string low = change.key + kKeySeparator;
    const std::string high = change.key + static_cast<char>(kKeySeparator + 1);
    bind(eraseRange_.get(), 1, low);
    bind(eraseRange_.get(), 2, high);
    if (!run(eraseRange_.get(), error)) {
        return false;
    }
    bind(eraseOne_.get(), 1, change.key);
    return run(eraseOne_.get(), error);
}

std::expected<void, std::string> SqliteStorage::commit(const std::vector<const Change*>& changes) {
    std::string error;
    if (!run(begin_.get(), error)) {
        return std::unexpected(error);
    }
    for (const Change* change : changes) {
        if (!apply(*change, error)) {
            std::string ignored;
            run(rollback_.get(), ignored);
            return std::unexpected(error);
        }
    }
    if (!run(commit_.get(), error)) {
        std::string ignored;
        run(rollback_.get(), ignored);
        return std::unexpected(error);
    }
    // Checked after the commit: a write is only answered as stored once its files are known
    // to be the ones the next start reads.
    if (databaseFile_) {
        if (const auto gone = filesGone()) {
            return std::unexpected(*gone);
        }
    }
    return {};
}

void SqliteStorage::maintain() {
    // Finish the background checkpoint's work when little is left, so that the next commit
    // writes the log from its start again instead of growing it.
    if (walFrames_ >= kRestartFrames &&
        (walFrames_ - backfilledFrames() <= kTailFrames || walFrames_ >= kMaxFrames)) {
        sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        walFrames_ = 0;
    }
}

}  // namespace kl::store
