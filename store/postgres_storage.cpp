#include "store/postgres_storage.h"

#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "store/postgres_calls.h"
#include "store/stored_rows.h"

namespace kl::store {

using namespace postgres;

namespace {

// The cluster-wide write lock: one advisory lock number for every front-end of a database.
constexpr const char* kBeginAndLock = "BEGIN; SELECT pg_advisory_xact_lock(4919131752989213764)";
constexpr int kFetchRows = 10000;

// A PostgreSQL array literal of texts: each element quoted, its quotes and backslashes escaped.
std::string arrayLiteral(const std::vector<std::string_view>& items) {
    std::string text = "{";
    for (std::size_t i = 0; i < items.size(); ++i) {
        text += i == 0 ? "\"" : ",\"";
        for (char c : items[i]) {
            if (c == '"' || c == '\\') {
                text += '\\';
            }
            text += c;
        }
        text += '"';
    }
    text += '}';
    return text;
}

std::int64_t steadySeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr const char* kSchema = R"sql(
SELECT pg_advisory_xact_lock(4919131752989213765);
CREATE TABLE IF NOT EXISTS kl_documents (
    key text COLLATE "C" PRIMARY KEY,
    value text NOT NULL);
CREATE TABLE IF NOT EXISTS kl_changes (
    seq bigserial PRIMARY KEY,
    batch text NOT NULL,
    at timestamptz NOT NULL DEFAULT clock_timestamp());
CREATE TABLE IF NOT EXISTS kl_log_start (
    only_row boolean PRIMARY KEY DEFAULT true CHECK (only_row),
    seq bigint NOT NULL);
INSERT INTO kl_log_start(seq) VALUES (0) ON CONFLICT DO NOTHING;
-- Room on each page for a document's new version, so that an update stays on its page and
-- needs no new index entry (less WAL per write).
ALTER TABLE kl_documents SET (fillfactor = 70);
-- lz4 rather than the default pglz for the large texts: several times faster to compress,
-- and a batch's log entry is compressed while the cluster-wide write lock is held.
DO $$ BEGIN
    ALTER TABLE kl_changes ALTER COLUMN batch SET COMPRESSION lz4;
    ALTER TABLE kl_documents ALTER COLUMN value SET COMPRESSION lz4;
EXCEPTION WHEN feature_not_supported THEN NULL;
END $$;
)sql";

}  // namespace

void PostgresStorage::ConnectionDeleter::operator()(pg_conn* connection) const {
    PQfinish(connection);
}

std::expected<std::unique_ptr<PostgresStorage>, std::string> PostgresStorage::open(
    const std::string& conninfo) {
    std::unique_ptr<PostgresStorage> storage(new PostgresStorage(conninfo));
    if (auto connected = storage->connect(); !connected) {
        return std::unexpected(connected.error());
    }
    if (auto made = exec(storage->db_.get(), kSchema); !made) {
        return std::unexpected(made.error());
    }
    return storage;
}

PostgresStorage::~PostgresStorage() {
    stopping_ = true;
    if (listener_.joinable()) {
        listener_.join();
    }
}

std::expected<void, std::string> PostgresStorage::connect() {
    db_.reset(PQconnectdb(conninfo_.c_str()));
    if (!db_ || PQstatus(db_.get()) != CONNECTION_OK) {
        const std::string message = messageOf(db_.get());
        db_.reset();
        return std::unexpected(message);
    }
    inBatch_ = false;
    // Compiling a statement costs more than running any of the store's, and a misestimate
    // (a table not yet analyzed) would otherwise compile the log read before each batch.
    if (auto set = exec(db_.get(), "SET jit = off"); !set) {
        db_.reset();
        return std::unexpected(set.error());
    }
    return {};
}

std::expected<void, std::string> PostgresStorage::ensureConnected() {
    if (db_ && PQstatus(db_.get()) == CONNECTION_OK) {
        return {};
    }
    return connect();
}

std::expected<void, std::string> PostgresStorage::loadAll(const Row& row) {
    if (auto connected = ensureConnected(); !connected) {
        return connected;
    }
    PGconn* db = db_.get();
    // One snapshot for the documents and the log position, so that the log continues exactly
    // where the documents were read.
    if (auto begun = exec(db, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"); !begun) {
        return std::unexpected(begun.error());
    }
    auto fail = [&](std::string message) -> std::expected<void, std::string> {
        Result ignored(PQexec(db, "ROLLBACK"));
        return std::unexpected(std::move(message));
    };
    auto seq =
        exec(db, "SELECT coalesce(max(seq), (SELECT seq FROM kl_log_start)) FROM kl_changes");
    if (!seq) {
        return fail(seq.error());
    }
    seen_ = std::strtoll(PQgetvalue(seq->get(), 0, 0), nullptr, 10);
    if (auto declared = exec(db,
                             "DECLARE kl_load NO SCROLL CURSOR FOR "
                             "SELECT key, value FROM kl_documents ORDER BY key");
        !declared) {
        return fail(declared.error());
    }
    const std::string fetch = "FETCH " + std::to_string(kFetchRows) + " FROM kl_load";
    std::string previous;
    bool any = false;
    for (;;) {
        auto rows = exec(db, fetch.c_str());
        if (!rows) {
            return fail(rows.error());
        }
        const int count = PQntuples(rows->get());
        for (int i = 0; i < count; ++i) {
            std::string key(PQgetvalue(rows->get(), i, 0),
                            static_cast<std::size_t>(PQgetlength(rows->get(), i, 0)));
            std::string value(PQgetvalue(rows->get(), i, 1),
                              static_cast<std::size_t>(PQgetlength(rows->get(), i, 1)));
            // The same checks as a file's at start: what the store wrote, and nothing else.
            if (auto damage = storedRowDamage(key, value)) {
                return fail("the database is damaged: " + *damage);
            }
            if (any && holdsDocumentAndChildren(previous, key)) {
                return fail("the database is damaged: the key " + shownPath(previous) +
                            " holds a document and documents below it");
            }
            any = true;
            previous = key;
            row(std::move(key), std::move(value));
        }
        if (count < kFetchRows) {
            break;
        }
    }
    if (auto ended = exec(db, "COMMIT"); !ended) {
        return std::unexpected(ended.error());
    }
    return {};
}

std::expected<ForeignChanges, std::string> PostgresStorage::readLog() {
    PGconn* db = db_.get();
    // The log's start and the entries past what we have seen in one statement: the first row
    // always comes (its entry columns null when there is nothing new).
    auto rows =
        execParams(db,
                   "SELECT s.seq, c.seq, c.batch FROM (SELECT seq FROM kl_log_start LIMIT 1) s "
                   "LEFT JOIN kl_changes c ON c.seq > $1 ORDER BY c.seq",
                   {std::to_string(seen_)});
    if (!rows) {
        return std::unexpected(rows.error());
    }
    if (PQntuples(rows->get()) < 1) {
        return std::unexpected("PostgreSQL: the change log has no start");
    }
    if (std::strtoll(PQgetvalue(rows->get(), 0, 0), nullptr, 10) > seen_) {
        // The entries after what we have seen are gone: this tree can no longer be made current.
        std::fprintf(stderr,
                     "knightline-store: the database's change log no longer reaches back to "
                     "what this front-end holds; stopping so that it starts afresh\n");
        std::exit(1);
    }
    ForeignChanges foreign;
    const int count = PQgetisnull(rows->get(), 0, 1) ? 0 : PQntuples(rows->get());
    for (int i = 0; i < count; ++i) {
        auto batch =
            decodeBatch(std::string_view(PQgetvalue(rows->get(), i, 2),
                                         static_cast<std::size_t>(PQgetlength(rows->get(), i, 2))));
        if (!batch) {
            return std::unexpected(batch.error());
        }
        for (Change& change : batch->changes) {
            foreign.changes.push_back(std::move(change));
        }
        for (WriteRecord& write : batch->writes) {
            foreign.writes.push_back(std::move(write));
        }
        seen_ = std::strtoll(PQgetvalue(rows->get(), i, 1), nullptr, 10);
    }
    return foreign;
}

std::expected<ForeignChanges, std::string> PostgresStorage::beginBatch() {
    if (auto connected = ensureConnected(); !connected) {
        return std::unexpected(connected.error());
    }
    PGconn* db = db_.get();
    // One round trip for both; the lock is the second statement, so an error means the
    // transaction may have begun and is rolled back.
    if (auto begun = exec(db, kBeginAndLock); !begun) {
        Result ignored(PQexec(db, "ROLLBACK"));
        db_.reset();
        return std::unexpected(begun.error());
    }
    inBatch_ = true;
    auto fail = [&](std::string message) -> std::expected<ForeignChanges, std::string> {
        Result ignored(PQexec(db, "ROLLBACK"));
        inBatch_ = false;
        if (PQstatus(db) != CONNECTION_OK) {
            db_.reset();
        }
        return std::unexpected(std::move(message));
    };
    auto changes = readLog();
    if (!changes) {
        return fail(changes.error());
    }
    return changes;
}

std::expected<void, std::string> PostgresStorage::commit(const std::vector<const Change*>& changes,
                                                         const std::vector<WriteRecord>& writes) {
    if (!inBatch_) {
        auto begun = beginBatch();
        if (!begun) {
            return std::unexpected(begun.error());
        }
        if (!begun->changes.empty()) {
            // Only the committer plans writes, and it always begins its batches first.
            endBatch();
            return std::unexpected("changes of other front-ends arrived unplanned");
        }
    }
    PGconn* db = db_.get();
    inBatch_ = false;
    // Every statement of the batch goes out at once and the answers are read after: one round
    // trip to the database however many documents the batch writes.
    if (PQenterPipelineMode(db) != 1) {
        Result ignored(PQexec(db, "ROLLBACK"));
        return std::unexpected(messageOf(db));
    }
    int sent = 0;
    bool ok = true;
    auto send = [&](const char* sql, std::initializer_list<std::string_view> values) {
        std::vector<const char*> pointers;
        std::vector<int> lengths;
        std::vector<std::string> copies(values.begin(), values.end());
        for (const std::string& value : copies) {
            pointers.push_back(value.c_str());
            lengths.push_back(static_cast<int>(value.size()));
        }
        ok = ok && PQsendQueryParams(db, sql, static_cast<int>(copies.size()), nullptr,
                                     pointers.data(), lengths.data(), nullptr, 0) == 1;
        ++sent;
    };
    // A batch goes as few statements as its order allows: pending erasures as one, then
    // pending puts as one (rows from arrays). An erasure may go before the puts pending
    // ahead of it as long as it covers none of them; a put of a key already pending, or an
    // erasure covering one, sends what is pending first. Each statement costs a parse and
    // a plan, more than the rows it writes.
    std::vector<std::string_view> keys;
    std::vector<std::string_view> bodies;
    std::set<std::string_view> keysOfRun;
    std::vector<std::string> lows;
    std::vector<std::string> highs;
    const auto flush = [&] {
        if (!lows.empty()) {
            send(
                "DELETE FROM kl_documents d USING unnest($1::text[], $2::text[]) AS e(low, high) "
                "WHERE d.key >= e.low AND d.key < e.high",
                {arrayLiteral({lows.begin(), lows.end()}),
                 arrayLiteral({highs.begin(), highs.end()})});
            lows.clear();
            highs.clear();
        }
        if (!keys.empty()) {
            send(
                "INSERT INTO kl_documents(key, value) "
                "SELECT * FROM unnest($1::text[], $2::text[]) "
                "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                {arrayLiteral(keys), arrayLiteral(bodies)});
            keys.clear();
            bodies.clear();
            keysOfRun.clear();
        }
    };
    // Whether erasing `key` and what is below it would erase a pending put.
    const auto coversPending = [&](const std::string& key) {
        const auto next = keysOfRun.lower_bound(key);
        return next != keysOfRun.end() && next->starts_with(key) &&
               (next->size() == key.size() || (*next)[key.size()] == kKeySeparator);
    };
    for (const Change* change : changes) {
        if (change->kind == Change::Kind::Put) {
            if (keysOfRun.contains(change->key)) {
                flush();  // one statement may not change a row twice
            }
            keysOfRun.insert(change->key);
            keys.push_back(change->key);
            bodies.push_back(change->value);
            continue;
        }
        if (change->key.empty()) {
            flush();
            send("DELETE FROM kl_documents", {});
            continue;
        }
        if (coversPending(change->key)) {
            flush();
        }
        // The key itself and every key below it: the separator sorts below every other byte.
        lows.push_back(change->key);
        highs.push_back(change->key + static_cast<char>(kKeySeparator + 1));
    }
    flush();
    send("INSERT INTO kl_changes(batch) VALUES ($1) RETURNING seq", {encodeBatch(changes, writes)});
    send("SELECT pg_notify('kl_changes', '')", {});
    send("COMMIT", {});
    ok = ok && PQpipelineSync(db) == 1;

    std::string error;
    std::int64_t seq = -1;
    int answered = 0;
    while (ok && answered < sent) {
        Result result(PQgetResult(db));
        if (!result) {
            ++answered;  // the end of one statement's results
            continue;
        }
        const auto status = PQresultStatus(result.get());
        if (status == PGRES_TUPLES_OK && PQnfields(result.get()) == 1 &&
            std::string_view(PQfname(result.get(), 0)) == "seq") {
            seq = std::strtoll(PQgetvalue(result.get(), 0, 0), nullptr, 10);
        } else if (status == PGRES_FATAL_ERROR || status == PGRES_PIPELINE_ABORTED) {
            if (error.empty()) {
                error = messageOf(db);
            }
        }
    }
    // The pipeline's sync point.
    for (;;) {
        Result result(PQgetResult(db));
        if (!result || PQresultStatus(result.get()) == PGRES_PIPELINE_SYNC) {
            break;
        }
    }
    if (!ok && error.empty()) {
        error = messageOf(db);
    }
    PQexitPipelineMode(db);
    if (!error.empty() || seq < 0) {
        if (PQstatus(db) != CONNECTION_OK) {
            db_.reset();
        } else {
            Result ignored(PQexec(db, "ROLLBACK"));
        }
        return std::unexpected(
            error.empty() ? std::string("PostgreSQL: the commit was not confirmed") : error);
    }
    // The lock made this batch the next in the log, so everything before it has been seen.
    seen_ = seq;
    return {};
}

void PostgresStorage::endBatch() {
    if (!inBatch_ || !db_) {
        return;
    }
    inBatch_ = false;
    Result ended(PQexec(db_.get(), "COMMIT"));
    if (!ended || !succeeded(ended.get())) {
        db_.reset();
    }
}

std::expected<ForeignChanges, std::string> PostgresStorage::foreignChanges() {
    if (auto connected = ensureConnected(); !connected) {
        return std::unexpected(connected.error());
    }
    return readLog();
}

void PostgresStorage::onForeignChanges(std::function<void()> wake) {
    {
        std::lock_guard lock(wakeMutex_);
        wake_ = std::move(wake);
    }
    if (!listener_.joinable()) {
        listener_ = std::thread([this] { listenLoop(); });
    }
}

void PostgresStorage::maintain() {
    const std::int64_t now = steadySeconds();
    if (now - lastPrune_ < 60 || !db_ || PQstatus(db_.get()) != CONNECTION_OK) {
        return;
    }
    lastPrune_ = now;
    const std::string prune =
        "WITH gone AS (DELETE FROM kl_changes WHERE at < now() - interval '" +
        std::to_string(kLogKeepSeconds) +
        " seconds' RETURNING seq) "
        "UPDATE kl_log_start SET seq = greatest(seq, (SELECT max(seq) FROM gone)) "
        "WHERE EXISTS (SELECT 1 FROM gone)";
    if (auto pruned = exec(db_.get(), prune.c_str()); !pruned) {
        std::fprintf(stderr, "knightline-store: pruning the change log failed: %s\n",
                     pruned.error().c_str());
    }
}

}  // namespace kl::store
