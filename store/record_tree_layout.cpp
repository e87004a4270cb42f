// RecordTree's storage layout for declared collections: whatever a write's shape, each child
// of a declared collection is kept as a document of its own, so that it has its place in the
// collection's indexes (a collection imported in one PUT is indexed like one written child by
// child).

#include "store/json_text.h"
#include "store/record_tree.h"
#include "store/record_tree_parts.h"

namespace kl::store {

using tree_parts::canBeKeyName;
using tree_parts::childKeyOf;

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
