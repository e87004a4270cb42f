/*
 * Commits queued writes in batches, on the writer thread once that is started. Jobs enter a queue
 * under the mutex; run() takes them all and calls commitBatch() until none is pending. A batch
 * first brings in changes made elsewhere, then plans jobs against the tree, commits the plans to
 * storage, applies them to the tree, tells the observer and last answers the jobs. The mutex
 * guards only the queue and the two flags, so submitters don't wait for a commit.
 */
#include "store/committer.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <utility>
#include <vector>

#include "store/patch_plan.h"

namespace kl::store {

namespace {

// Keeps the scopes of a batch's writes and tells whether another key overlaps any of them.
class ScopeSet {
  public:
    // With a/b added, a overlaps because it was recorded as an ancestor, and a/b/c because its own
    // ancestor a/b is a scope; the sibling a/c is free.
    bool overlaps(std::string_view key) const {
        if (scopes_.contains(std::string(key)) || ancestors_.contains(std::string(key))) {
            return true;
        }
        bool overlap = false;
        forEachAncestor(key, [&](std::string_view ancestor) {
            overlap = overlap || scopes_.contains(std::string(ancestor));
        });
        return overlap;
    }

    void add(const std::string& scope) {
        scopes_.insert(scope);
        forEachAncestor(
            scope, [&](std::string_view ancestor) { ancestors_.insert(std::string(ancestor)); });
    }

  private:
    // The root and every proper ancestor of a non-root key.
    template <typename F>
    static void forEachAncestor(std::string_view key, F&& f) {
        if (key.empty()) {
            return;
        }
        // The root is the empty key, so no separator marks it and it is passed by itself.
        f(std::string_view{});
        for (std::size_t i = key.find(kKeySeparator); i != std::string_view::npos;
             i = key.find(kKeySeparator, i + 1)) {
            f(key.substr(0, i));
        }
    }

    std::unordered_set<std::string> scopes_;
    std::unordered_set<std::string> ancestors_;
};

}  // namespace

Committer::Committer(RecordTree& tree, Storage& storage) : tree_(tree), storage_(storage) {}

Committer::~Committer() {
    stop();
}

void Committer::start() {
    // The callback only sets a flag and wakes the writer, which does the reading itself, so the
    // tree is not changed on the storage's thread.
    storage_.onForeignChanges([this] {
        {
            std::lock_guard lock(mutex_);
            foreignWaiting_ = true;
        }
        wake_.notify_one();
    });
    thread_ = std::thread([this] { run(); });
}

void Committer::submit(WriteJob job) {
    // With no thread running, the job is committed and answered before submit() returns.
    if (!thread_.joinable()) {
        std::deque<WriteJob> one;
        one.push_back(std::move(job));
        while (!one.empty()) {
            commitBatch(one);
        }
        return;
    }
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void Committer::stop() {
    if (!thread_.joinable()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
    // The callback captures this, so it is taken back before the object can go away.
    storage_.onForeignChanges({});
}

void Committer::run() {
    std::deque<WriteJob> pending;
    for (;;) {
        bool foreign = false;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || foreignWaiting_ || !queue_.empty(); });
            if (queue_.empty() && !foreignWaiting_) {
                return;  // stopping, and nothing left to commit
            }
            // The flag is cleared before the changes are read, so a notice that comes during the
            // reading causes another round.
            foreign = std::exchange(foreignWaiting_, false);
            for (auto& job : queue_) {
                pending.push_back(std::move(job));
            }
            queue_.clear();
        }
        // With writes pending this is not needed: commitBatch() gets others' changes from
        // beginBatch().
        if (foreign && pending.empty()) {
            catchUp();
        }
        while (!pending.empty()) {
            commitBatch(pending);
        }
    }
}

void Committer::applyForeign(const ForeignChanges& foreign) {
    if (foreign.changes.empty() && foreign.writes.empty()) {
        return;
    }
    std::vector<const Change*> pointers;
    pointers.reserve(foreign.changes.size());
    for (const Change& change : foreign.changes) {
        pointers.push_back(&change);
    }
    tree_.apply(pointers);
    if (!observer_) {
        return;
    }
    // The streams of this process learn of others' writes as of its own.
    std::vector<WriteJob> jobs;
    jobs.reserve(foreign.writes.size());
    for (const WriteRecord& write : foreign.writes) {
        // These jobs carry no `done` and no condition; they only show the observer a path, a value
        // and the patch flag.
        jobs.push_back(WriteJob{keyPathOf(write.key), write.value, {}, {}, write.patch});
    }
    std::vector<const WriteJob*> written;
    for (const WriteJob& job : jobs) {
        written.push_back(&job);
    }
    observer_(written);
}

void Committer::catchUp() {
    auto changes = storage_.foreignChanges();
    if (!changes) {
        std::fprintf(stderr, "knightline-store: reading others' changes failed: %s\n",
                     changes.error().c_str());
        return;
    }
    applyForeign(*changes);
}

void Committer::commitBatch(std::deque<WriteJob>& pending) {
    auto foreign = storage_.beginBatch();
    if (!foreign) {
        // The storage cannot be reached: nothing can be planned against current content.
        std::fprintf(stderr, "knightline-store: commit failed: %s\n", foreign.error().c_str());
        // Only one batch's worth fails here; jobs beyond it stay pending and get a new attempt at
        // beginBatch().
        const std::size_t count = std::min(pending.size(), kMaxBatch);
        for (std::size_t i = 0; i < count; ++i) {
            pending.front().done(WriteOutcome::Failed);
            pending.pop_front();
        }
        storage_.maintain();
        return;
    }
    applyForeign(*foreign);

    ScopeSet scopes;
    std::vector<WritePlan> plans;
    std::vector<bool> refused;
    // plans and refused run parallel to the front of pending: entry i belongs to pending[i]. For
    // writes to a/b, a/c and a, the first two share this batch and the third waits for the next.
    while (plans.size() < pending.size() && plans.size() < kMaxBatch) {
        const WriteJob& job = pending[plans.size()];
        const std::string key = storageKey(job.path);
        // Stopping here, not skipping the job, keeps submission order. The first job meets an
        // empty set, so a batch removes at least one job and the callers' loops end.
        if (scopes.overlaps(key)) {
            break;
        }
        if (!job.condition.empty()) {
            // No earlier job of this batch overlaps this key, so the tree already shows the value
            // the write would replace.
            const CurrentTag current = tree_.currentTag(job.path);
            if (!job.condition.allows(current.etag, current.isNull)) {
                // Nothing to write; the scope is still taken, so that no later write of this
                // batch changes what the refusal was measured against.
                scopes.add(key);
                plans.push_back(WritePlan{key, {}});
                refused.push_back(true);
                continue;
            }
        }
        WritePlan plan =
            job.patch ? planPatch(tree_, job.path, *job.value) : tree_.plan(job.path, job.value);
        // A plan's scope is checked apart from the job's key, as the two may differ. A plan
        // dropped here is made again in the next batch.
        if (scopes.overlaps(plan.scope)) {
            break;
        }
        scopes.add(plan.scope);
        plans.push_back(std::move(plan));
        refused.push_back(false);
    }

    // These point into plans, which must not grow from here on.
    std::vector<const Change*> changes;
    std::vector<WriteRecord> writes;
    for (std::size_t i = 0; i < plans.size(); ++i) {
        for (const Change& change : plans[i].changes) {
            changes.push_back(&change);
        }
        if (!refused[i]) {
            const WriteJob& job = pending[i];
            writes.push_back(WriteRecord{storageKey(job.path), job.value, job.patch});
        }
    }
    bool committed = true;
    // Without changes there is nothing to commit, but the batch begun above must still be ended.
    // Accepted writes that change nothing then count as committed.
    if (!changes.empty()) {
        // Storage goes first: if it fails, the tree keeps its old content and readers never see
        // the lost writes.
        const auto result = storage_.commit(changes, writes);
        committed = result.has_value();
        if (committed) {
            tree_.apply(changes);
        } else {
            std::fprintf(stderr, "knightline-store: commit failed: %s\n", result.error().c_str());
        }
    } else {
        storage_.endBatch();
    }
    if (committed && observer_) {
        std::vector<const WriteJob*> written;
        for (std::size_t i = 0; i < plans.size(); ++i) {
            if (!refused[i]) {
                written.push_back(&pending[i]);
            }
        }
        observer_(written);
    }
    // Jobs are popped only now because the observer's list points into pending. A refusal is
    // reported as such even when the commit failed.
    for (std::size_t i = 0; i < plans.size(); ++i) {
        pending.front().done(refused[i]  ? WriteOutcome::PreconditionFailed
                             : committed ? WriteOutcome::Committed
                                         : WriteOutcome::Failed);
        pending.pop_front();
    }
    storage_.maintain();
}

}  // namespace kl::store
