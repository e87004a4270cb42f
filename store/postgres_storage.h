#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/change_log_text.h"
#include "store/storage.h"

struct pg_conn;

namespace kl::store {

// The tree kept in a PostgreSQL database that several store processes (front-ends) share.
//
// Each front-end holds the whole tree in memory and answers every read, query and stream from
// it; the database sees writes only. A batch takes a cluster-wide lock (an advisory lock held
// until its transaction ends), reads what the other front-ends committed since this one last
// looked, and lets the writer apply that before it plans and checks the batch's conditions:
// a conditional write is atomic across all front-ends. Each batch is recorded, in commit
// order, in a change log beside the documents, and a notification in the same transaction
// wakes the other front-ends, which read the log from where they stopped. A commit whose
// answer was lost (a failover) is found in the log by the next look, so the tree never
// misses a write that reached the database.
//
// Tables: kl_documents (key, value: one row per stored document, the value exactly as
// written), kl_changes (seq, batch: the log, pruned after kLogKeepSeconds) and kl_log_start
// (the first seq still in the log). A front-end that finds the log pruned past what it has
// seen cannot catch up and stops (its supervisor starts it again from the documents).
class PostgresStorage : public Storage {
  public:
    // `conninfo`: a libpq connection string or URI. The tables are made when missing.
    static std::expected<std::unique_ptr<PostgresStorage>, std::string> open(
        const std::string& conninfo);
    ~PostgresStorage() override;

    std::expected<void, std::string> loadAll(const Row& row) override;
    std::expected<ForeignChanges, std::string> beginBatch() override;
    std::expected<void, std::string> commit(const std::vector<const Change*>& changes,
                                            const std::vector<WriteRecord>& writes) override;
    void endBatch() override;
    std::expected<ForeignChanges, std::string> foreignChanges() override;
    void onForeignChanges(std::function<void()> wake) override;
    void maintain() override;

    // The log's seq this front-end has seen up to.
    std::int64_t seenUpTo() const { return seen_; }

    static constexpr int kLogKeepSeconds = 600;

  private:
    struct ConnectionDeleter {
        void operator()(pg_conn* connection) const;
    };
    using Connection = std::unique_ptr<pg_conn, ConnectionDeleter>;

    explicit PostgresStorage(std::string conninfo) : conninfo_(std::move(conninfo)) {}
    std::expected<void, std::string> connect();
    std::expected<void, std::string> ensureConnected();
    std::expected<ForeignChanges, std::string> readLog();
    void listenLoop();

    std::string conninfo_;
    Connection db_;  // the writer's
    bool inBatch_ = false;
    std::int64_t seen_ = 0;
    std::int64_t lastPrune_ = 0;  // steady seconds

    std::mutex wakeMutex_;
    std::function<void()> wake_;
    std::atomic<bool> stopping_{false};
    std::thread listener_;
};

}  // namespace kl::store
