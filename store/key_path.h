#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Request targets to keys. A target is split on literal '/' before percent-decoding, so "%2F"
// stays inside one name; "/a/b.json" and "/a/b/.json" both address the key a/b, and "/.json"
// is the root. A query string is ignored.
namespace kl::store {

inline constexpr std::size_t kMaxPathBytes = 2048;
inline constexpr std::size_t kMaxNameBytes = 768;

struct KeyPath {
    std::vector<std::string> names;  // decoded names from the root down; empty for the root
};

struct ParsedTarget {
    KeyPath path;
    unsigned status = 200;  // 200 when the target is a valid key, else 400 or 404
    std::string error;
};

ParsedTarget parseTarget(std::string_view target);

// The names of a path written in a configuration file, such as "users" or "a/b", read as a
// target would be; nothing when it is empty, percent-encoded or not a valid key.
std::optional<std::vector<std::string>> pathNamesOf(const std::string& path);

// The percent-decoded value of the first query parameter `name` of a target, if any.
std::optional<std::string> queryParameter(std::string_view target, std::string_view name);

// Whether `text` begins with `prefix`, ignoring the case of ASCII letters.
bool startsWithNoCase(std::string_view text, std::string_view prefix);

// Names joined by '\x01'. Names never hold control characters, and '\x01' sorts below every
// byte a name may hold, so in byte order a key is followed directly by its whole subtree.
inline constexpr char kKeySeparator = '\x01';
std::string storageKey(const KeyPath& path);
KeyPath keyPathOf(std::string_view key);

}  // namespace kl::store
