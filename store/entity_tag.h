#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Strong entity tags of stored values, and the conditional-request headers that name them.
namespace kl::store {

// A fast 64-bit hash of bytes; the same bytes give the same hash in every run and build.
std::uint64_t hashBytes(std::string_view bytes, std::uint64_t seed = 0);

// Mixes two hashes into one (not symmetric).
std::uint64_t mixHashes(std::uint64_t a, std::uint64_t b);

// The quoted tag of a hash: "\"<16 hex digits>\"".
std::string entityTag(std::uint64_t hash);

// The tag of a value given as its compact JSON text ("null" when nothing is stored).
std::string entityTagOfText(std::string_view text);

// An If-Match or If-None-Match header: "*" or a list of entity tags.
struct TagList {
    bool any = false;
    std::vector<std::string> tags;  // as sent, with quotes; a weak tag keeps its "W/"
};

// The header's tags, or nothing when it is malformed.
std::optional<TagList> parseTagList(std::string_view header);

// The conditions of a write, checked by the writer against the value the write replaces.
struct WriteCondition {
    std::optional<TagList> ifMatch;
    std::optional<TagList> ifNoneMatch;

    bool empty() const { return !ifMatch && !ifNoneMatch; }
    // Whether a write may go ahead over the current value (its tag, and whether it is null).
    bool allows(std::string_view currentTag, bool currentIsNull) const;
};

// For a read: whether If-None-Match names the current tag (weak comparison).
bool noneMatchHolds(const TagList& list, std::string_view currentTag, bool currentIsNull);

}  // namespace kl::store
