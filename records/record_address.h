#pragma once
// Addresses in the record store: `<base><name>.json` for one record, `<base>.json` for
// the whole tree under a base. Bases end in '/'.

#include <string>
#include <string_view>

namespace kl {

// `name` as exactly one URL path segment: everything but A-Z a-z 0-9 - _ ~ is
// percent-encoded with uppercase hex, '.' included, so that "..", "." or "a.json" cannot
// change the path.
std::string escapePathSegment(std::string_view name);

// Empty when `name` is empty: that address would be the tree's.
std::string recordAddress(std::string_view base, std::string_view name);
std::string treeAddress(std::string_view base);

}  // namespace kl
