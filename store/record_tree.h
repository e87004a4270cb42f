#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "store/answer_memory.h"
#include "store/key_path.h"
#include "store/writer_first_mutex.h"

namespace kl::store {

// One step of a write, as applied to the tree and to the database alike.
struct Change {
    enum class Kind { EraseSubtree, Put };
    Kind kind;
    std::string key;    // storage key
    std::string value;  // compact JSON, for Put
};

// What one write does: its changes, all inside the subtree of `scope`.
struct WritePlan {
    std::string scope;
    std::vector<Change> changes;
};

// The store's content in memory, served to readers while the writer commits.
//
// Documents are kept whole at the key they were written to, and a key holds a document or
// children, never both: no stored key is an ancestor of another. So:
// - a write to a key replaces the key's whole subtree;
// - a write below a stored document changes that document: the member at the remaining path is
//   set (or removed), keeping the place of the members around it; a value on the way that is
//   not an object becomes an object that holds only the path;
// - a read answers the document at the key, or the part of an ancestor document at the rest of
//   the path, or else the key's subtree assembled into nested objects, or null.
//
// Reads may run on any thread. plan() and apply() belong to the single writer, which waits
// only for the reads in progress (a subtree read holds the lock only to copy out its
// documents' names and shared texts): readers arriving after it wait for it. An assembled subtree
// is kept until a write touches it, so readers of an unchanged tree share one text.
class RecordTree {
  public:
    // `answerMemory`: the bytes that answers built for readers may hold at once.
    explicit RecordTree(std::size_t answerMemory = kDefaultAnswerMemory);

    // Fills the tree from storage at start, before any reader runs.
    void load(std::string key, std::string value);

    // The compact JSON text at `path`, "null" when nothing is stored there; an error when the
    // answer would take more memory than answers may hold now.
    std::expected<Text, std::string> read(const KeyPath& path) const;

    // The changes that store `value` (compact JSON, not null) at `path`, or delete the
    // subtree when `value` is empty; computed against the current content.
    WritePlan plan(const KeyPath& path, std::optional<std::string_view> value) const;

    void apply(const std::vector<const Change*>& changes);

    std::size_t documentCount() const;
    const AnswerMemory& answerMemory() const { return answerMemory_; }

  private:
    using Documents = std::map<std::string, Text, std::less<>>;
    struct CachedTree {
        std::string key;
        Text text;
    };

    // The document stored at a proper ancestor of `key`, and how many names that ancestor has.
    std::optional<std::pair<Documents::const_iterator, std::size_t>> ancestorDocument(
        std::string_view key, std::size_t nameCount) const;
    std::expected<Text, std::string> assembleSubtree(
        std::string_view key, std::shared_lock<WriterFirstMutex>& lock) const;
    bool reserve(std::size_t size) const;
    Text cachedTree(std::string_view key) const;
    void cacheTree(std::string_view key, const Text& text, std::uint64_t version) const;
    void forgetTreesOverlapping(std::string_view key);
    void eraseSubtree(const std::string& key);

    mutable WriterFirstMutex mutex_;
    Documents documents_;
    mutable AnswerMemory answerMemory_;
    mutable std::mutex cacheMutex_;
    mutable std::vector<CachedTree> cache_;
    mutable std::size_t nextCacheSlot_ = 0;
    std::atomic<std::uint64_t> treeVersion_{0};  // counts applied batches
};

}  // namespace kl::store
