#pragma once
// What decides where a store address sends its requests, with the spellings that reach
// the same place made equal: scheme and host in lower case, the port always given
// (80 and 443 by default), every loopback name one host, the path percent-decoded with
// its dot segments resolved and repeated or trailing slashes dropped.

#include <optional>
#include <string>
#include <string_view>

namespace kl {

struct StoreUrl {
    // "http://127.0.0.1:8787": scheme, host and port.
    std::string origin;
    // "/users/": starts and ends with '/'.
    std::string path;
};

// None when `url` is not an http:// or https:// address with a host and a valid port.
std::optional<StoreUrl> parseStoreUrl(std::string_view url);

// The origin of `url`, or empty text when it has none.
std::string urlOrigin(std::string_view url);

// True when the two addresses name the same place or one lies inside the other.
bool storeUrlsOverlap(const StoreUrl& a, const StoreUrl& b);

}  // namespace kl
