#include "app/config_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

namespace kl {

namespace {

// A first line longer than any header a store takes is not a token.
constexpr std::size_t kMaxTokenLine = 8192;

}  // namespace

bool isValidToken(const std::string& token) {
    return !token.empty() &&
           std::ranges::all_of(token, [](char c) { return c > ' ' && c < '\x7f'; });
}

std::expected<std::string, std::string> readConfigFile(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return std::unexpected("cannot read " + path);
    }
    if (!S_ISREG(info.st_mode)) {
        return std::unexpected(path + " is not a regular file");
    }
    if (static_cast<std::size_t>(info.st_size) > kMaxConfigFileBytes) {
        return std::unexpected(path + " is larger than 1 MiB");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::unexpected("cannot read " + path);
    }
    // The size may have changed since stat: read one byte past the limit to tell.
    std::string text(kMaxConfigFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxConfigFileBytes) {
        return std::unexpected(path + " is larger than 1 MiB");
    }
    return text;
}

std::expected<std::string, std::string> readTokenFile(const std::string& path) {
    // A pipe is fine here (a token handed over by a password manager); only the first
    // line is read, and no more of it than a token can be.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::unexpected("cannot read " + path);
    }
    std::string line;
    char c = 0;
    while (line.size() <= kMaxTokenLine && in.get(c) && c != '\n') {
        line += c;
    }
    if (line.ends_with('\r') && c == '\n') {
        line.pop_back();
    }
    if (!isValidToken(line) || line.size() > kMaxTokenLine) {
        return std::unexpected("token file " + path +
                               ": the token must be one line of printable characters without "
                               "spaces");
    }
    return line;
}

}  // namespace kl
