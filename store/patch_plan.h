#pragma once

#include <string_view>

#include "store/key_path.h"
#include "store/record_tree.h"

namespace kl::store {

// The changes that replace each member of `object` (compact JSON, an object whose member names
// are key names) as a child of `path`, a null member deleting that child, all in one write:
// computed against the current content, like RecordTree::plan.
WritePlan planPatch(const RecordTree& tree, const KeyPath& path, std::string_view object);

}  // namespace kl::store
