#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "store/key_path.h"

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
// Reads may run on any thread. plan() and apply() belong to the single writer.
class RecordTree {
  public:
    // Fills the tree from storage at start, before any reader runs.
    void load(std::string key, std::string value);

    // The compact JSON text at `path`, "null" when nothing is stored there.
    std::string read(const KeyPath& path) const;

    // The changes that store `value` (compact JSON, not null) at `path`, or delete the
    // subtree when `value` is empty; computed against the current content.
    WritePlan plan(const KeyPath& path, std::optional<std::string_view> value) const;

    void apply(const std::vector<const Change*>& changes);

    std::size_t documentCount() const;

  private:
    using Documents = std::map<std::string, std::string, std::less<>>;

    // The document stored at a proper ancestor of `key`, and how many names that ancestor has.
    std::optional<std::pair<Documents::const_iterator, std::size_t>> ancestorDocument(
        std::string_view key, std::size_t nameCount) const;
    std::string assembleSubtree(std::string_view key) const;
    void eraseSubtree(const std::string& key);

    mutable std::shared_mutex mutex_;
    Documents documents_;
};

}  // namespace kl::store
