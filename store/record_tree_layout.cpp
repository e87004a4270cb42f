// RecordTree's storage layout for declared collections: whatever a write's shape, each child
// of a declared collection is kept as a document of its own, so that it has its place in the
// collection's indexes (a collection imported in one PUT is indexed like one written child by
// child).

#include <algorithm>
#include <shared_mutex>

#include "store/json_text.h"
#include "store/record_tree.h"
#include "store/record_tree_parts.h"

namespace kl::store {

using tree_parts::canBeKeyName;
using tree_parts::childKeyOf;

std::vector<std::pair<KeyPath, std::string>> RecordTree::collectionsToSplit() const {
    std::shared_lock lock(mutex_);
    std::vector<std::pair<KeyPath, std::string>> writes;
    for (const auto& [collection, members] : declarations_.collections()) {
        std::vector<std::string> names;
        for (std::size_t start = 0;;) {
            const std::size_t end = collection.find(kKeySeparator, start);
            names.emplace_back(collection.substr(start, end - start));
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
        std::optional<std::pair<Documents::const_iterator, std::size_t>> holder;
        if (const auto own = documents_.find(std::string_view(collection));
            own != documents_.end()) {
            holder = std::pair{own, names.size()};
        } else {
            holder = ancestorDocument(collection, names.size());
        }
        if (!holder) {
            continue;
        }
        KeyPath path{std::vector(names.begin(), names.begin() + holder->second)};
        const bool seen = std::ranges::any_of(
            writes, [&](const auto& write) { return write.first.names == path.names; });
        if (!seen) {
            writes.emplace_back(std::move(path), holder->first->second->text);
        }
    }
    return writes;
}

void RecordTree::splitCollections(WritePlan& plan) const {
    const auto holds = [&](const Change& change) {
        return change.kind == Change::Kind::Put && declarations_.holdsCollection(change.key);
    };
    if (std::none_of(plan.changes.begin(), plan.changes.end(), holds)) {
        return;
    }
    std::vector<Change> changes;
    for (Change& change : plan.changes) {
        if (holds(change)) {
            putSplitting(std::move(change.key), change.value, changes);
        } else {
            changes.push_back(std::move(change));
        }
    }
    plan.changes = std::move(changes);
}

// `value` at `key` as one document per member, down to the children of each collection at or
// below `key`; a value whose members cannot all be keys stays one document.
void RecordTree::putSplitting(std::string key, std::string_view value,
                              std::vector<Change>& out) const {
    bool splittable = declarations_.holdsCollection(key) && value.front() == '{';
    if (splittable) {
        forEachMember(value, [&](std::string_view name, std::string_view) {
            splittable = splittable && canBeKeyName(name);
        });
    }
    if (!splittable) {
        out.push_back({Change::Kind::Put, std::move(key), std::string(value)});
        return;
    }
    forEachMember(value, [&](std::string_view name, std::string_view member) {
        if (member != "null") {
            putSplitting(childKeyOf(key, name), member, out);
        }
    });
}

}  // namespace kl::store
