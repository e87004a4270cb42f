#pragma once
// Reading the files the configuration names: the configuration file itself, bounded so a
// wrong name (a device, a pipe, a huge file) fails at once, and the store token file, read
// the same way as the store server reads its own.

#include <cstddef>
#include <expected>
#include <string>

namespace kl {

inline constexpr std::size_t kMaxConfigFileBytes = 1 << 20;

// The whole text of a regular file of at most 1 MiB.
std::expected<std::string, std::string> readConfigFile(const std::string& path);

// The token is the file's first line without its line ending ("\n" or "\r\n"); it must be
// printable ASCII without spaces. The error names the file, never the token.
std::expected<std::string, std::string> readTokenFile(const std::string& path);

// A token a header can carry as it is: printable ASCII, no spaces, not empty.
bool isValidToken(const std::string& token);

}  // namespace kl
