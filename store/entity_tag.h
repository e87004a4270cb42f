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

// What a value's tag is made of: a sum over its leaves (scalars, arrays, empty objects; null
// members are no part of it), each weighed by its member path. So the value has the same
// digest however it is kept: whole, or split into documents below its key, in any member
// order. The weights are 2x2 matrices, so that {"a":{"b":1}} and {"b":{"a":1}} differ.
struct ValueDigest {
    std::uint64_t x = 0;
    std::uint64_t y = 0;

    ValueDigest& operator+=(const ValueDigest& other) {
        x += other.x;
        y += other.y;
        return *this;
    }
    ValueDigest& operator-=(const ValueDigest& other) {
        x -= other.x;
        y -= other.y;
        return *this;
    }
    bool operator==(const ValueDigest&) const = default;
};

// The digest of a value given as its compact JSON text.
ValueDigest digestOfText(std::string_view text);
// The digest of a value as the member `name` of an object.
ValueDigest digestBelow(std::string_view name, const ValueDigest& digest);
// The tag of a stored value's digest.
std::string entityTagOf(const ValueDigest& digest);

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
