#include "screens/login/owner_key.h"

#include <sodium.h>

#include <array>

namespace kl {

namespace {

// Changing it changes every account's key.
constexpr std::string_view kSaltContext = "knightline owner key 1";

}  // namespace

std::expected<std::string, std::string> deriveOwnerKey(std::string_view username,
                                                       std::string_view password,
                                                       OwnerKeyCost cost) {
    if (sodium_init() < 0) {
        return std::unexpected("libsodium could not start");
    }
    // The salt is a function of the name only, so that another device derives it again;
    // the context keeps it apart from any other use of the same name.
    std::array<unsigned char, crypto_pwhash_SALTBYTES> salt{};
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, salt.size());
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(kSaltContext.data()),
                              kSaltContext.size());
    const unsigned char separator = 0;
    crypto_generichash_update(&state, &separator, 1);
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(username.data()),
                              username.size());
    crypto_generichash_final(&state, salt.data(), salt.size());

    std::array<unsigned char, kOwnerKeyHexDigits / 2> key{};
    if (crypto_pwhash(key.data(), key.size(), password.data(), password.size(), salt.data(),
                      cost.passes, cost.memoryBytes, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return std::unexpected("not enough memory to derive the owner key");
    }
    std::string hex(kOwnerKeyHexDigits + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), key.data(), key.size());
    sodium_memzero(key.data(), key.size());
    hex.pop_back();
    return hex;
}

}  // namespace kl
