/*
 * Reduces a web address to an origin and a path that can be compared as plain strings.
 * parseStoreUrl cuts the raw text into scheme, authority and path first, and only then decodes and
 * normalises the pieces; urlOrigin and storeUrlsOverlap build on its result.
 */
#include "platform/store_url.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

#include "common/percent_decoding.h"
#include "platform/numeric_host.h"

namespace kl {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 can be.
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Every name of this machine's loopback interface reaches the same servers, and every
// spelling of a numeric host is the one canonicalNumericHost writes.
std::string canonicalHost(std::string host) {
    // A trailing dot only marks a name as fully qualified, so "localhost." equals "localhost".
    while (!host.empty() && host.back() == '.') {
        host.pop_back();
    }
    host = canonicalNumericHost(host);
    const std::optional<std::uint32_t> v4 = parseIpv4Numbers(host);
    if (host == "localhost" || host.ends_with(".localhost") || host == "[::1]" || host == "[::]" ||
        host == "0.0.0.0" || (v4 && *v4 >> 24 == 127)) {
        return "localhost";
    }
    return host;
}

// "/a//b/./c/../" -> "/a/b/"; the root stays "/". None when an escape is malformed.
std::optional<std::string> normalisedPath(std::string_view raw) {
    // Decoding comes before the split, so an escaped dot or slash acts like a literal one when
    // segments are resolved.
    const std::optional<std::string> decodedText = percentDecoded(raw);
    if (!decodedText) {
        return std::nullopt;
    }
    const std::string& decoded = *decodedText;
    std::vector<std::string> segments;
    std::size_t from = 0;
    // The bound includes the end so that the text after the last slash is taken as well; an empty
    // path yields one empty segment and comes out as "/".
    while (from <= decoded.size()) {
        const std::size_t slash = std::min(decoded.find('/', from), decoded.size());
        const std::string segment = decoded.substr(from, slash - from);
        if (segment == "..") {
            // A ".." at the root has nothing to drop and is ignored: "/../a" becomes "/a/".
            if (!segments.empty()) {
                segments.pop_back();
            }
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        from = slash + 1;
    }
    std::string path = "/";
    for (const std::string& segment : segments) {
        path += segment + "/";
    }
    return path;
}

}  // namespace

std::optional<StoreUrl> parseStoreUrl(std::string_view url) {
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string scheme = lower(url.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https") {
        return std::nullopt;
    }
    const std::size_t authorityStart = schemeEnd + 3;
    const std::size_t authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
    std::string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
    // Any user name and password end at the last '@' and are not part of the origin.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    // An IPv6 host contains colons itself, so its port is looked for only after the bracket. The
    // brackets stay in the host, as canonicalHost compares them.
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        host = authority.substr(0, close + 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return std::nullopt;
            }
            port = rest.substr(1);
        }
    } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) {
        return std::nullopt;
    }
    long portNumber = scheme == "https" ? 443 : 80;
    // An empty port, as in "host:", takes the scheme's default.
    if (!port.empty()) {
        // Five digits at most keep stol within range, so it cannot throw; "00080" passes as 80,
        // while "99999" falls to the range check.
        if (port.size() > 5 ||
            !std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; })) {
            return std::nullopt;
        }
        portNumber = std::stol(std::string(port));
        if (portNumber < 1 || portNumber > 65535) {
            return std::nullopt;
        }
    }
    // The query and fragment are left out. When the authority runs straight into '?', the path is
    // empty and normalises to "/".
    const std::size_t pathEnd = std::min(url.find_first_of("?#", authorityEnd), url.size());
    const std::optional<std::string> decodedHost = percentDecoded(host);
    std::optional<std::string> path =
        normalisedPath(url.substr(authorityEnd, pathEnd - authorityEnd));
    if (!decodedHost || !path) {
        return std::nullopt;
    }
    StoreUrl out;
    out.origin =
        scheme + "://" + canonicalHost(lower(*decodedHost)) + ":" + std::to_string(portNumber);
    out.path = std::move(*path);
    return out;
}

std::string urlOrigin(std::string_view url) {
    auto parsed = parseStoreUrl(url);
    return parsed ? parsed->origin : std::string();
}

bool storeUrlsOverlap(const StoreUrl& a, const StoreUrl& b) {
    // The closing slash on both paths makes the prefix test work on whole segments: "/users/"
    // contains "/users/a/" but "/user/" does not contain "/users/".
    return a.origin == b.origin && (a.path.starts_with(b.path) || b.path.starts_with(a.path));
}

}  // namespace kl
