#pragma once
// Password hash text: the self-describing output of Argon2 (libsodium's crypto_pwhash_str),
// "$argon2id$v=19$m=65536,t=2,p=1$<salt>$<hash>", which carries the algorithm, its cost,
// a fresh random salt and the hash value. It is the only form in which a password is kept.
// Only this helper reaches libsodium.

#include <expected>
#include <string>
#include <string_view>

namespace kl {

// Whether `text` has the form of Argon2 hash text (argon2id or argon2i). Any other text in
// a record's password field is a password written by some other client, in the clear.
bool isPasswordHashText(std::string_view text);

// What the login screen asks of a password hash. The operations are slow on purpose and
// run off the main thread; implementations keep no state between calls.
class PasswordHasher {
  public:
    virtual ~PasswordHasher() = default;
    // Hash text of `password` with a fresh random salt, or why it could not be made.
    virtual std::expected<std::string, std::string> hash(std::string_view password) const = 0;
    // Whether `password` is the one `hashText` was made from. False for text that is not
    // hash text, and for hash text whose cost lies beyond the bounds below.
    virtual bool verify(std::string_view hashText, std::string_view password) const = 0;
    // The account's owner key (owner_key.h), or why it could not be made.
    virtual std::expected<std::string, std::string> ownerKey(std::string_view username,
                                                             std::string_view password) const = 0;
};

// Argon2id at libsodium's interactive limits (2 passes over 64 MiB): about a tenth of a
// second on a desktop.
class SodiumPasswordHasher final : public PasswordHasher {
  public:
    std::expected<std::string, std::string> hash(std::string_view password) const override;
    bool verify(std::string_view hashText, std::string_view password) const override;
    std::expected<std::string, std::string> ownerKey(std::string_view username,
                                                     std::string_view password) const override;

    // Records are read from a store anyone can write to: hash text that asks for more than
    // this is refused instead of tying up the device (libsodium's "sensitive" limits).
    static constexpr unsigned long long kMaxMemoryKiB = 1024ull * 1024ull;  // 1 GiB
    static constexpr unsigned long long kMaxPasses = 8;
};

}  // namespace kl
