#pragma once
// Reading the files the configuration names: the configuration file itself, bounded so a
// wrong name (a device, a pipe, a huge file) fails at once, and the store token file, read
// by the same code as the store server reads its own.

#include <cstddef>
#include <expected>
#include <string>

#include "common/token_file.h"

namespace kl {

inline constexpr std::size_t kMaxConfigFileBytes = 1 << 20;

// The whole text of a regular file of at most 1 MiB.
std::expected<std::string, std::string> readConfigFile(const std::string& path);

}  // namespace kl
