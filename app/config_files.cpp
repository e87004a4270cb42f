#include "app/config_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

namespace kl {

namespace {

// A first line longer than any header a store takes is not a token.

}  // namespace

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

}  // namespace kl
