#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// JSON as text. Stored documents are kept as the compact text the client sent: member order,
// number spelling and string escapes are preserved byte for byte, only insignificant white
// space is dropped. The helpers below other than compactJson expect such validated compact text.
namespace kl::store {

// Deeper nesting is refused, so no reader of a stored document can run out of stack.
inline constexpr std::size_t kMaxJsonDepth = 256;

struct CompactJson {
    std::string text;   // the compact form when valid
    std::string error;  // why the text was refused; empty when valid
    bool ok() const { return error.empty(); }
};

// Validates one RFC 8259 JSON text (any value at the top, strict UTF-8, no lone surrogate
// escapes) and returns it without white space between tokens.
CompactJson compactJson(std::string_view text, std::size_t maxDepth = kMaxJsonDepth);

// Appends `name` (UTF-8) as a JSON string.
void appendJsonString(std::string& out, std::string_view name);

// The value of member `name` of a compact object, or nothing when `doc` is not an object or
// has no such member. With duplicate names the last one counts, as in most JSON parsers.
std::optional<std::string_view> findMember(std::string_view doc, std::string_view name);

// The value found by following `path` through nested objects of `doc`.
std::optional<std::string_view> descend(std::string_view doc, std::span<const std::string> path);

// `doc` with the value at `path` set to `value`. Members along the way keep their place; a
// missing member is appended; a value on the way that is not an object is replaced by an
// object holding only the path.
std::string setAt(std::string_view doc, std::span<const std::string> path, std::string_view value);

// The decoded content of a validated compact JSON string, given with its quotes.
std::string decodeJsonString(std::string_view quoted);

// Calls `member` with the decoded name and the value of each member of a compact object, in
// order; does nothing when `doc` is not an object.
void forEachMember(
    std::string_view doc,
    const std::function<void(std::string_view name, std::string_view value)>& member);

// `doc` without the member at `path`, or nothing when there is no such member.
std::optional<std::string> removeAt(std::string_view doc, std::span<const std::string> path);

}  // namespace kl::store
