/*
 * Turns request targets into lists of decoded names, and those lists into flat storage keys and
 * back. A target is first reduced to its path, checked for length and suffix, then split on
 * slashes, and each piece is decoded and checked on its own; the first problem ends the work with
 * a status and a message. The limits put on names are what lets the storage key use a control
 * character as separator, so the checks and the key format have to change together.
 */
#include "store/key_path.h"

#include "common/percent_decoding.h"
#include "store/utf8.h"

namespace kl::store {

namespace {

// Why a decoded name cannot be a key name, or null when it can.
const char* nameProblem(std::string_view name) {
    if (name.empty()) {
        return "empty name in path";
    }
    if (name.size() > kMaxNameBytes) {
        return "name too long";
    }
    for (char c : name) {
        // Where char is signed, bytes from 0x80 up are negative and would pass for control
        // characters without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            return "control character in name";
        }
    }
    if (!isValidUtf8(name)) {
        return "name is not valid UTF-8";
    }
    return nullptr;
}

ParsedTarget refuse(unsigned status, std::string error) {
    return {{}, status, std::move(error)};
}

// The origin form of an absolute-form target ("http://host:8787/a.json" is "/a.json"), which
// a server must accept from clients that talk to it as to a proxy.
std::string_view originForm(std::string_view target) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (startsWithNoCase(target, scheme)) {
            // The search starts after the scheme so that its own slashes are not taken for the
            // path. With a query but no path, the result starts with '?' and parseTarget refuses
            // it.
            const std::size_t path = target.find_first_of("/?", scheme.size());
            return path == std::string_view::npos ? std::string_view("/") : target.substr(path);
        }
    }
    return target;
}

}  // namespace

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    // Only A to Z are folded, so the result does not depend on the locale.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != lower(prefix[i])) {
            return false;
        }
    }
    return true;
}

std::optional<std::string> queryParameter(std::string_view target, std::string_view name) {
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        // The size test keeps the index in range, and the '=' test keeps auth from matching
        // authority=x. Names are compared undecoded, and a bare name without '=' is passed over.
        if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
            return kl::percentDecoded(pair.substr(name.size() + 1));
        }
    }
    return std::nullopt;
}

ParsedTarget parseTarget(std::string_view target) {
    target = originForm(target);
    std::string_view path = target.substr(0, target.find('?'));
    if (path.empty() || path.front() != '/') {
        return refuse(400, "path must start with '/'");
    }
    // Counted before decoding, with the leading slash and the suffix included.
    if (path.size() > kMaxPathBytes) {
        return refuse(400, "path too long");
    }
    constexpr std::string_view kSuffix = ".json";
    if (path.size() < 1 + kSuffix.size() || !path.ends_with(kSuffix)) {
        return refuse(404, "not found: paths end in .json");
    }
    path.remove_prefix(1);
    path.remove_suffix(kSuffix.size());

    ParsedTarget parsed;
    std::string name;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view raw = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        // Literal dot segments are what clients and proxies rewrite; a percent-encoded dot is
        // an ordinary character, so a player may be called "..".
        if (raw == "." || raw == "..") {
            return refuse(400, "'.' and '..' are not names");
        }
        auto decoded = kl::percentDecoded(raw);
        if (!decoded) {
            return refuse(400, "invalid percent-encoding in path");
        }
        name = std::move(*decoded);
        if (const char* problem = nameProblem(name)) {
            return refuse(400, problem);
        }
        parsed.path.names.push_back(name);
        if (slash != std::string_view::npos && path.empty()) {
            break;  // "<base>/.json" addresses the base: one trailing '/' is allowed
        }
    }
    return parsed;
}

std::string storageKey(const KeyPath& path) {
    std::string key;
    for (std::size_t i = 0; i < path.names.size(); ++i) {
        if (i > 0) {
            key += kKeySeparator;
        }
        key += path.names[i];
    }
    return key;
}

// Undoes storageKey. An empty key is the root, with no names, which is unambiguous because
// parseTarget refuses empty names.
KeyPath keyPathOf(std::string_view key) {
    KeyPath path;
    if (key.empty()) {
        return path;
    }
    for (std::size_t start = 0;;) {
        const std::size_t end = key.find(kKeySeparator, start);
        path.names.emplace_back(
            key.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) {
            return path;
        }
        start = end + 1;
    }
}

std::optional<std::vector<std::string>> pathNamesOf(const std::string& path) {
    if (path.empty() || path.find('%') != std::string::npos) {
        return std::nullopt;
    }
    // A path of a/b is parsed as /a/b.json, so the configuration is held to the same name rules as
    // requests.
    ParsedTarget parsed = parseTarget("/" + path + ".json");
    if (parsed.status != 200 || parsed.path.names.empty()) {
        return std::nullopt;
    }
    return std::move(parsed.path.names);
}

}  // namespace kl::store
