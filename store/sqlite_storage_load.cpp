// SqliteStorage at start: every stored row read, checked and handed over.

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "store/sqlite_storage.h"
#include "store/stored_rows.h"

namespace kl::store {

namespace {

// What quick_check finds wrong, naming pages; empty when nothing.
std::string quickCheck(sqlite3* db) {
    std::string damage;
    // Called once for each row of the answer. A healthy file gives the single row "ok", which adds
    // nothing; rows "x" and "y" become "x; y". Returning 0 matters, since any other value makes
    // sqlite3_exec abort.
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
    // A check that cannot run counts as damage too: its error text replaces whatever rows were
    // collected before it failed.
    if (sqlite3_exec(db, "PRAGMA quick_check", collect, &damage, &message) != SQLITE_OK) {
        damage = message ? message : sqlite3_errmsg(db);
    }
    sqlite3_free(message);
    return damage;
}

}  // namespace

// Reading, checking and handing over the rows run at once, on threads of their own, and the
// file's own check beside them: the whole database is checked at every start, which must
// stay short for a large one.
std::expected<void, std::string> SqliteStorage::loadAll(
    const std::function<void(std::string key, std::string value)>& row) {
    using Rows = std::vector<std::pair<std::string, std::string>>;
    constexpr std::size_t kBatch = 4096;
    // One stage at a time works on a batch: the reader fills it, a checker sets `damage` and then
    // `checked` under the mutex, and the hand-over thread empties it. With 10000 rows there are
    // batches of 4096, 4096 and 1808.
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
    // Runs on the second connection, beside the select on `db_`, and is skipped when there is
    // none. `fileDamage` has no lock: it may be read only after the join.
    std::thread fileCheck([&] {
        if (checkpointDb_) {
            fileDamage = quickCheck(checkpointDb_.get());
        }
    });
    // hardware_concurrency() may answer 0 when it cannot tell, which becomes 1 checker; 16 becomes
    // 3.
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
                // Taking the index under the lock gives each batch to one checker. The rows are
                // then scanned unlocked, so checkers don't wait for each other.
                Batch& batch = batches[nextToCheck++];
                lock.unlock();
                std::optional<std::string> damage;
                for (const auto& [key, value] : batch.rows) {
                    if ((damage = storedRowDamage(key, value))) {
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
            // Batches are handed over by index, not in the order their checks finish: if batch 1
            // is checked before batch 0, it waits. That keeps the rows in key order and makes the
            // damage reported the first one.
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
                // `previous` lives across batches, so a pair split between two of them is still
                // compared. `any` guards the first row: an empty `previous` would pass for a
                // document at the root, which conflicts with every row after it.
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
                // Called without the lock, so a slow callback doesn't hold up reading or checking.
                // Rows handed over before damage is found are not taken back: the caller may have
                // received some when loadAll fails.
                row(std::move(key), std::move(value));
            }
            lock.lock();
            // Frees the rows but keeps the emptied Batch, because `loaded` and `nextToCheck` are
            // positions in the deque.
            batch.rows = {};
            ++loaded;
        }
    });

    sqlite3_stmt* select = selectAll_.get();
    Rows rows;
    int rc;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
        // The byte count is asked for after the text, so it is the length of that UTF-8 text, and
        // a value with a zero byte inside is kept whole.
        const auto text = [&](int column) {
            const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(select, column));
            return std::string(data ? data : "",
                               static_cast<std::size_t>(sqlite3_column_bytes(select, column)));
        };
        rows.emplace_back(text(0), text(1));
        if (rows.size() == kBatch) {
            std::lock_guard lock(mutex);
            // Leaving here keeps `rc` at SQLITE_ROW, which tells a stop by another thread from a
            // failed read below.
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
    // All threads use this function's locals, so every one is joined before any return, and only
    // then are `damage` and `fileDamage` read.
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

}  // namespace kl::store
