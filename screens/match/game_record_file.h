#pragma once
// Keeps a finished game as a PGN file in a folder of the profile.

#include <expected>
#include <string>

namespace kl {

// Writes `pgn` to `<directory>/<date>-<white>-<black>.pgn` (the folder made as needed; the
// names made safe for a file name; "-2", "-3", ... added rather than replacing a game kept
// earlier) through a temporary file and a rename, so a crash leaves no half-written game.
// Returns the path written, or why nothing was.
std::expected<std::string, std::string> saveGameRecord(const std::string& directory,
                                                       const std::string& date,
                                                       const std::string& white,
                                                       const std::string& black,
                                                       const std::string& pgn);

}  // namespace kl
