#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "store/entity_tag.h"
#include "store/key_path.h"
#include "store/record_tree.h"
#include "store/storage.h"

namespace kl::store {

enum class WriteOutcome { Committed, Failed, PreconditionFailed };

// A validated write waiting for its commit. `done` learns whether it was committed, or refused
// because its condition did not hold for the value it would replace.
struct WriteJob {
    KeyPath path;
    std::optional<std::string> value;  // compact JSON; empty to delete
    std::function<void(WriteOutcome)> done;
    WriteCondition condition;
    bool patch = false;  // `value` is an object whose members replace children of `path`
};

// Learns of each committed batch on the writer thread, before its writes are answered, with the
// writes that were committed, in commit order.
using CommitObserver = std::function<void(const std::vector<const WriteJob*>&)>;

// The single writer. It takes every queued write, commits them together in one transaction,
// puts them into the tree, and only then tells each that it is done (group commit). Writes
// whose subtrees overlap never share a transaction, so each is planned, and its condition
// checked, against the content the earlier ones left: a conditional write is atomic with
// respect to every other write. Changes that other processes committed to a shared storage
// are put into the tree by this thread too, before the batch that follows them is planned
// and whenever the storage says that some arrived.
class Committer {
  public:
    Committer(RecordTree& tree, Storage& storage);
    ~Committer();

    // Starts the writer thread. Until then submit() commits on the caller's thread.
    void start();

    void submit(WriteJob job);

    // Set before start().
    void observeCommits(CommitObserver observer) { observer_ = std::move(observer); }

    // Commits whatever is queued, then ends the writer thread.
    void stop();

    static constexpr std::size_t kMaxBatch = 4096;

  private:
    void run();
    // Commits a prefix of `pending` and removes it.
    void commitBatch(std::deque<WriteJob>& pending);

    RecordTree& tree_;
    // Puts changes committed elsewhere into the tree.
    void applyForeign(const ForeignChanges& foreign);
    void catchUp();

    Storage& storage_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<WriteJob> queue_;
    bool stopping_ = false;
    bool foreignWaiting_ = false;
    std::thread thread_;
    CommitObserver observer_;
};

}  // namespace kl::store
