#pragma once

#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The verifiers of the owners' keys, one per user name, kept in a file of their own next to
// the database, never in the record tree: a copy of every record does not let anyone write.
// A verifier is a SHA-256 of the key; keys are compared through it in constant time.
namespace kl::store {

inline constexpr std::size_t kOwnerKeyBytes = 32;

// The key a device presents (X-Owner-Key: 64 hex digits), or nothing when it is not of that form.
std::optional<std::string> parseOwnerKey(std::string_view header);

class OwnerKeys {
  public:
    // Reads the verifiers kept in `path` (a missing file holds none). Appends go to it, each
    // flushed to disk before it counts. An empty path keeps them in memory only (tests).
    static std::expected<OwnerKeys, std::string> open(std::string path);

    OwnerKeys(OwnerKeys&& other) noexcept;

    enum class Match { NoOwner, Owner, WrongKey };
    // How `key` (raw bytes, or empty when none was presented) stands to `name`'s verifier.
    Match check(std::string_view name, std::string_view key) const;

    // Keeps the verifier of `key` for `name`, which has none; false when it has one or the
    // file could not be written.
    bool add(std::string_view name, std::string_view key);
    // Lets go of `name`'s verifier (a registration that did not commit).
    bool remove(std::string_view name);

  private:
    explicit OwnerKeys(std::string path) : path_(std::move(path)) {}
    bool append(std::string_view line);

    std::string path_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> verifiers_;
};

}  // namespace kl::store
