/*
 * Keeps, for each owned name, a hash of its owner's key, in a map and in an append-only log file.
 * Opening replays the log line by line into the map; after that checks read only the map, while
 * adding and removing write the log first and the map second. One mutex guards the map and the
 * order of the log lines. With an empty path there is no log, and the same calls work in memory
 * alone.
 */
#include "store/owner_keys.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/sha.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "common/hex_digit.h"
#include "common/unique_fd.h"

namespace kl::store {

namespace {

std::string hexOf(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        hex += kDigits[static_cast<unsigned char>(c) >> 4];
        hex += kDigits[static_cast<unsigned char>(c) & 0xF];
    }
    return hex;
}

std::optional<std::string> bytesOf(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexDigitValue(hex[i]);
        const int low = hexDigitValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

std::string verifierOf(std::string_view key) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), digest);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

}  // namespace

std::optional<std::string> parseOwnerKey(std::string_view header) {
    while (!header.empty() && (header.front() == ' ' || header.front() == '\t')) {
        header.remove_prefix(1);
    }
    while (!header.empty() && (header.back() == ' ' || header.back() == '\t')) {
        header.remove_suffix(1);
    }
    // Two hex digits stand for each byte, so other lengths are refused before decoding.
    if (header.size() != kOwnerKeyBytes * 2) {
        return std::nullopt;
    }
    return bytesOf(header);
}

std::expected<OwnerKeys, std::string> OwnerKeys::open(std::string path) {
    OwnerKeys keys(path);
    if (path.empty()) {
        return keys;
    }
    std::ifstream file(path);
    if (!file) {
        struct stat info {};
        // A file that does not exist yet means no owners so far. One that exists but cannot be
        // opened is an error, since going on would treat owned names as free.
        if (::stat(path.c_str(), &info) == 0) {
            return std::unexpected("the owner keys file " + path + " cannot be read");
        }
        return keys;
    }
    std::string line;
    std::size_t number = 0;
    while (std::getline(file, line)) {
        ++number;
        std::istringstream fields(line);
        std::string sign, name, verifier;
        fields >> sign >> name >> verifier;
        const auto decodedName = bytesOf(name);
        const auto decodedVerifier = bytesOf(verifier);
        if (sign == "+" && decodedName && decodedVerifier &&
            decodedVerifier->size() == SHA256_DIGEST_LENGTH) {
            // Lines apply in order, so the last one for a name decides: a + after a - gives the
            // name a new owner.
            keys.verifiers_[*decodedName] = *decodedVerifier;
        } else if (sign == "-" && decodedName && verifier.empty()) {
            keys.verifiers_.erase(*decodedName);
        } else if (!file.eof()) {
            // A last line cut short by a crash is a write that never counted.
            return std::unexpected("the owner keys file " + path + " is damaged at line " +
                                   std::to_string(number));
        }
    }
    return keys;
}

// A mutex cannot be moved, so the new object gets a fresh one. The other's is not locked, so move
// only before threads share the object.
OwnerKeys::OwnerKeys(OwnerKeys&& other) noexcept
    : path_(std::move(other.path_)), verifiers_(std::move(other.verifiers_)) {}

OwnerKeys::Match OwnerKeys::check(std::string_view name, std::string_view key) const {
    std::string stored;
    {
        std::lock_guard lock(mutex_);
        const auto found = verifiers_.find(name);
        if (found == verifiers_.end()) {
            return Match::NoOwner;
        }
        // Copied out so that hashing and comparing run without the lock.
        stored = found->second;
    }
    const std::string given = verifierOf(key);
    // The comparison takes the same time wherever the bytes differ. It reads 32 bytes on both
    // sides, as open and add store no verifier of another length.
    return !key.empty() && CRYPTO_memcmp(given.data(), stored.data(), stored.size()) == 0
               ? Match::Owner
               : Match::WrongKey;
}

bool OwnerKeys::add(std::string_view name, std::string_view key) {
    std::lock_guard lock(mutex_);
    if (verifiers_.contains(name)) {
        return false;
    }
    std::string verifier = verifierOf(key);
    // The log comes first: if it cannot be written, the map stays as it was and the caller gets
    // false, as it does for a name already owned.
    if (!append("+ " + hexOf(name) + " " + hexOf(verifier) + "\n")) {
        return false;
    }
    verifiers_.emplace(std::string(name), std::move(verifier));
    return true;
}

bool OwnerKeys::remove(std::string_view name) {
    std::lock_guard lock(mutex_);
    const auto found = verifiers_.find(name);
    if (found == verifiers_.end()) {
        return true;
    }
    if (!append("- " + hexOf(name) + "\n")) {
        return false;
    }
    verifiers_.erase(found);
    return true;
}

bool OwnerKeys::append(std::string_view line) {
    if (path_.empty()) {
        return true;
    }
    UniqueFd fd(::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) {
        return false;
    }
    std::size_t written = 0;
    // write may accept only part of the line, so the rest follows in further rounds.
    while (written < line.size()) {
        const ssize_t n = ::write(fd.get(), line.data() + written, line.size() - written);
        if (n <= 0) {
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    // Success waits for the flush to disk, so the callers do not change the map before the line is
    // stored.
    return ::fsync(fd.get()) == 0;
}

}  // namespace kl::store
