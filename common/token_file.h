#pragma once
// The store's bearer token as the store and the app both read it: the first line of a file
// without its line ending ("\n" or "\r\n"), one or more printable ASCII characters and no
// space. A pipe will do (only the first line is read, and no more of it than a token can
// be). The token itself never appears in a message.

#include <algorithm>
#include <cstddef>
#include <expected>
#include <fstream>
#include <string>

namespace kl {

inline constexpr std::size_t kLongestToken = 8192;

inline bool isValidToken(const std::string& token) {
    return !token.empty() && token.size() <= kLongestToken &&
           std::ranges::all_of(token, [](char c) {
               const auto byte = static_cast<unsigned char>(c);
               return byte > 0x20 && byte < 0x7F;
           });
}

inline std::expected<std::string, std::string> readTokenFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::unexpected("token file " + path + ": cannot be read");
    }
    std::string line;
    char c = 0;
    bool ended = false;
    while (line.size() <= kLongestToken && in.get(c)) {
        if (c == '\n') {
            ended = true;
            break;
        }
        line += c;
    }
    if (in.bad()) {
        return std::unexpected("token file " + path + ": cannot be read");
    }
    // A "\r" is part of the line ending only before the "\n".
    if (ended && line.ends_with('\r')) {
        line.pop_back();
    }
    if (!isValidToken(line)) {
        return std::unexpected("token file " + path +
                               ": the token must be one line of printable characters without "
                               "spaces");
    }
    return line;
}

}  // namespace kl
