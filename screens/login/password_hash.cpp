#include "screens/login/password_hash.h"

#include <sodium.h>

#include <charconv>
#include <optional>

#include "screens/login/owner_key.h"

namespace kl {

namespace {

struct Cost {
    unsigned long long memoryKiB = 0;
    unsigned long long passes = 0;
};

// Reads "<key>=<digits>" at the front of `text`, then `end`, and moves past them.
std::optional<unsigned long long> readParameter(std::string_view& text, std::string_view key,
                                                char end) {
    if (!text.starts_with(key) || text.size() <= key.size() || text[key.size()] != '=') {
        return std::nullopt;
    }
    text.remove_prefix(key.size() + 1);
    unsigned long long value = 0;
    const auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || next == text.data() || next == text.data() + text.size() ||
        *next != end) {
        return std::nullopt;
    }
    text.remove_prefix(static_cast<std::size_t>(next - text.data()) + 1);
    return value;
}

bool isBase64Run(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// The cost of Argon2 hash text, or nothing when the text is not of that form.
std::optional<Cost> parseHashText(std::string_view text) {
    if (text.starts_with(crypto_pwhash_argon2id_STRPREFIX)) {
        text.remove_prefix(sizeof(crypto_pwhash_argon2id_STRPREFIX) - 1);
    } else if (text.starts_with(crypto_pwhash_argon2i_STRPREFIX)) {
        text.remove_prefix(sizeof(crypto_pwhash_argon2i_STRPREFIX) - 1);
    } else {
        return std::nullopt;
    }
    // The version is left out by the first version of the format.
    if (text.starts_with("v=") && !readParameter(text, "v", '$')) {
        return std::nullopt;
    }
    Cost cost;
    const auto memory = readParameter(text, "m", ',');
    const auto passes = readParameter(text, "t", ',');
    const auto lanes = readParameter(text, "p", '$');
    if (!memory || !passes || !lanes) {
        return std::nullopt;
    }
    const auto split = text.find('$');
    if (split == std::string_view::npos || !isBase64Run(text.substr(0, split)) ||
        !isBase64Run(text.substr(split + 1))) {
        return std::nullopt;
    }
    cost.memoryKiB = *memory;
    cost.passes = *passes;
    return cost;
}

bool sodiumReady() {
    // Safe to call from any thread, any number of times: 0 the first time, 1 after.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

bool isPasswordHashText(std::string_view text) {
    return parseHashText(text).has_value();
}

std::expected<std::string, std::string> SodiumPasswordHasher::hash(
    std::string_view password) const {
    if (!sodiumReady()) {
        return std::unexpected("libsodium could not start");
    }
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return std::unexpected("not enough memory to hash the password");
    }
    return std::string(out);
}

bool SodiumPasswordHasher::verify(std::string_view hashText, std::string_view password) const {
    const auto cost = parseHashText(hashText);
    if (!cost || cost->memoryKiB > kMaxMemoryKiB || cost->passes > kMaxPasses || !sodiumReady() ||
        hashText.size() >= crypto_pwhash_STRBYTES) {
        return false;
    }
    // libsodium wants the hash text as a C string in a buffer of its fixed size.
    char text[crypto_pwhash_STRBYTES] = {};
    hashText.copy(text, hashText.size());
    return crypto_pwhash_str_verify(text, password.data(), password.size()) == 0;
}

std::expected<std::string, std::string> SodiumPasswordHasher::ownerKey(
    std::string_view username, std::string_view password) const {
    return deriveOwnerKey(username, password);
}

}  // namespace kl
