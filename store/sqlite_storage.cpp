#include "store/sqlite_storage.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>

#include "store/json_text.h"
#include "store/utf8.h"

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

// The key as a path, for messages.
std::string shownPath(std::string_view key) {
    std::string path = "/";
    for (char c : key) {
        path += c == kKeySeparator ? '/' : c;
    }
    return path;
}

// Why a stored row cannot be what the store wrote, if it cannot.
std::optional<std::string> damageOf(std::string_view key, std::string_view value) {
    std::size_t names = key.empty() ? 0 : 1;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= key.size(); ++i) {
        if (i < key.size() && key[i] != kKeySeparator) {
            const auto u = static_cast<unsigned char>(key[i]);
            if (u < 0x20 || u == 0x7F) {
                return "the key " + shownPath(key) + " holds a control character";
            }
            continue;
        }
        const std::string_view name = key.substr(start, i - start);
        if (!key.empty() && (name.empty() || name.size() > kMaxNameBytes || !isValidUtf8(name))) {
            return "the key " + shownPath(key) + " is not a valid path";
        }
        names += i < key.size() ? 1 : 0;
        start = i + 1;
    }
    const CompactJson json = compactJson(value, names < kMaxJsonDepth ? kMaxJsonDepth - names : 0);
    if (!json.ok()) {
        return "the value at " + shownPath(key) + " is damaged (" + json.error + ")";
    }
    if (json.text != value) {
        return "the value at " + shownPath(key) + " is damaged (not in compact form)";
    }
    return std::nullopt;
}

// What quick_check finds wrong, naming pages; empty when nothing.
std::string quickCheck(sqlite3* db) {
    std::string damage;
    const auto collect = [](void* out, int, char** values, char**) {
        auto& text = *static_cast<std::string*>(out);
        const std::string row = values[0] ? values[0] : "";
        if (row != "ok") {
            text += text.empty() ? "" : "; ";
            text += row;
        }
        return 0;
    };
    char* message = nullptr;
    if (sqlite3_exec(db, "PRAGMA quick_check", collect, &damage, &message) != SQLITE_OK) {
        damage = message ? message : sqlite3_errmsg(db);
    }
    sqlite3_free(message);
    return damage;
}

// Rows come in key order, so a key followed by one below it holds both a document and
// children.
bool holdsDocumentAndChildren(const std::string& key, const std::string& next) {
    return key.empty() ||
           (next.size() > key.size() && next.starts_with(key) && next[key.size()] == kKeySeparator);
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
    storage->walFrames_ = frames;
    if (storage->checkpointer_.joinable() &&
        frames - storage->backfilledFrames_.load() >= kCheckpointFrames) {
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
        if (sqlite3_wal_checkpoint_v2(checkpointDb_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                      &logFrames, &copied) == SQLITE_OK) {
            backfilledFrames_ = copied;
        }
    }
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

// Reading, checking and handing over the rows run at once, on threads of their own, and the
// file's own check beside them: the whole database is checked at every start, which must
// stay short for a large one.
std::expected<void, std::string> SqliteStorage::loadAll(
    const std::function<void(std::string key, std::string value)>& row) {
    using Rows = std::vector<std::pair<std::string, std::string>>;
    constexpr std::size_t kBatch = 4096;
    struct Batch {
        Rows rows;
        bool checked = false;
        std::optional<std::string> damage;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Batch> batches;  // stable addresses as it grows at the back
    std::size_t nextToCheck = 0;
    std::size_t loaded = 0;  // batches handed over and freed
    bool readingDone = false;
    bool stop = false;

    std::string fileDamage;
    std::thread fileCheck([&] {
        if (checkpointDb_) {
            fileDamage = quickCheck(checkpointDb_.get());
        }
    });
    const std::size_t checkers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 3);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < checkers; ++t) {
        threads.emplace_back([&] {
            std::unique_lock lock(mutex);
            for (;;) {
                changed.wait(lock,
                             [&] { return stop || nextToCheck < batches.size() || readingDone; });
                if (stop || nextToCheck >= batches.size()) {
                    return;
                }
                Batch& batch = batches[nextToCheck++];
                lock.unlock();
                std::optional<std::string> damage;
                for (const auto& [key, value] : batch.rows) {
                    if ((damage = damageOf(key, value))) {
                        break;
                    }
                }
                lock.lock();
                batch.damage = std::move(damage);
                batch.checked = true;
                changed.notify_all();
            }
        });
    }
    std::optional<std::string> damage;
    std::thread handOver([&] {
        std::string previous;
        bool any = false;
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] {
                return stop || (loaded < batches.size() && batches[loaded].checked) ||
                       (readingDone && loaded == batches.size());
            });
            if (stop || loaded == batches.size()) {
                return;
            }
            Batch& batch = batches[loaded];
            if (batch.damage) {
                damage = batch.damage;
                stop = true;
                changed.notify_all();
                return;
            }
            lock.unlock();
            for (auto& [key, value] : batch.rows) {
                if (any && holdsDocumentAndChildren(previous, key)) {
                    lock.lock();
                    damage = "the key " + shownPath(previous) +
                             " holds a document and documents below it";
                    stop = true;
                    changed.notify_all();
                    return;
                }
                any = true;
                previous = key;
                row(std::move(key), std::move(value));
            }
            lock.lock();
            batch.rows = {};
            ++loaded;
        }
    });

    sqlite3_stmt* select = selectAll_.get();
    Rows rows;
    int rc;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
        const auto text = [&](int column) {
            const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(select, column));
            return std::string(data ? data : "",
                               static_cast<std::size_t>(sqlite3_column_bytes(select, column)));
        };
        rows.emplace_back(text(0), text(1));
        if (rows.size() == kBatch) {
            std::lock_guard lock(mutex);
            if (stop) {
                break;
            }
            batches.push_back({std::move(rows), false, std::nullopt});
            rows = {};
            changed.notify_all();
        }
    }
    sqlite3_reset(select);
    {
        std::lock_guard lock(mutex);
        if (!rows.empty()) {
            batches.push_back({std::move(rows), false, std::nullopt});
        }
        readingDone = true;
        stop = stop || (rc != SQLITE_DONE && rc != SQLITE_ROW);
        changed.notify_all();
    }
    for (auto& thread : threads) {
        thread.join();
    }
    handOver.join();
    fileCheck.join();
    if (!fileDamage.empty()) {
        return std::unexpected("the database " + path_ + " is damaged: " + fileDamage);
    }
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        return std::unexpected("cannot read the database " + path_ + ": " +
                               sqlite3_errmsg(db_.get()));
    }
    if (damage) {
        return std::unexpected("the database " + path_ + " is damaged: " + *damage);
    }
    return {};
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
        (walFrames_ - backfilledFrames_.load() <= kTailFrames || walFrames_ >= kMaxFrames)) {
        sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        walFrames_ = 0;
    }
}

}  // namespace kl::store
