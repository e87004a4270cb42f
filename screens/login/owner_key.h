#pragma once
// The owner key: what proves to a store with owned collections that a write comes from the
// account's own device. It is derived on the device from the user name and the password
// (Argon2id through libsodium, its salt a hash of the name under a fixed context), so any
// device can derive it again from the two, and it is never the password hash kept in the
// account record: reading every record does not give it. The store keeps only a verifier.

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace kl {

// Argon2id's cost. Every device must derive with the same cost to get the same key: tests
// pass a cheap one, the app always takes the default.
struct OwnerKeyCost {
    unsigned long long passes = 2;        // libsodium's interactive limit
    std::size_t memoryBytes = 64u << 20;  // 64 MiB, likewise
};

inline constexpr std::size_t kOwnerKeyHexDigits = 64;

// The key as 64 lower-case hex digits, or why it could not be made (no memory). Slow on
// purpose: run it off the main thread.
std::expected<std::string, std::string> deriveOwnerKey(std::string_view username,
                                                       std::string_view password,
                                                       OwnerKeyCost cost = {});

}  // namespace kl
