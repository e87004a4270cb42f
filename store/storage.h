#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "store/record_tree.h"

namespace kl::store {

// A committed write as the streams learn of it: the storage key written, the value (none for a
// delete), and whether the value's members replaced children of the key.
struct WriteRecord {
    std::string key;
    std::optional<std::string> value;
    bool patch = false;
};

// What other processes committed: the changes for the tree and the writes that made them.
struct ForeignChanges {
    std::vector<Change> changes;
    std::vector<WriteRecord> writes;
};

// The durable copy of the tree. SQLite keeps it for one process; PostgreSQL keeps it for
// several front-ends that share one database, each holding the whole tree in memory.
//
// Every call but the wake-up callback comes from the single writer's thread, in the order
// beginBatch, then commit or endBatch. A storage shared with other processes answers
// beginBatch with what they committed since this process last looked, and keeps them from
// committing until this batch ends, so the writer plans and checks the batch's conditions
// against the current content everywhere.
class Storage {
  public:
    using Row = std::function<void(std::string key, std::string value)>;

    virtual ~Storage() = default;

    // Calls `row` for every stored document in key order; an error naming the damage when the
    // stored copy cannot be what the store wrote.
    virtual std::expected<void, std::string> loadAll(const Row& row) = 0;

    // Starts a batch: the changes other processes committed since the last look, oldest
    // first, for the writer to apply to the tree before it plans.
    virtual std::expected<ForeignChanges, std::string> beginBatch() { return ForeignChanges{}; }

    // Applies all changes in one transaction and ends the batch; on failure nothing is applied.
    // `writes` are the batch's writes, for the streams of other processes.
    virtual std::expected<void, std::string> commit(const std::vector<const Change*>& changes,
                                                    const std::vector<WriteRecord>& writes) = 0;

    // Ends a batch that had nothing to commit.
    virtual void endBatch() {}

    // The changes other processes committed since the last look, without holding up anyone's
    // writes; the writer calls it when woken by onForeignChanges.
    virtual std::expected<ForeignChanges, std::string> foreignChanges() { return ForeignChanges{}; }

    // `wake` is called, on any thread, when other processes may have committed changes.
    virtual void onForeignChanges(std::function<void()> wake) { (void)wake; }

    // Upkeep that may wait for the disk or the network; the writer calls it after a batch.
    virtual void maintain() {}
};

}  // namespace kl::store
