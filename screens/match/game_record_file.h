#pragma once
// Keeps a finished game as a PGN file in a folder of the profile.

#include <expected>
#include <string>

namespace kl {

// Writes `pgn` to `<directory>/<date>-<white>-<black>.pgn` (the folder made as needed; the
// names made safe for a file name; "-2", "-3", ... added rather than replacing a game kept
// earlier, however many games of the pair the day has). The text is written to a temporary
// file, flushed to the disk, and only then linked under its name, which never replaces a
// file; the folder is flushed too, so neither a crash nor a power cut leaves a half-written
// or lost game. Returns the path written, or why nothing was.
std::expected<std::string, std::string> saveGameRecord(const std::string& directory,
                                                       const std::string& date,
                                                       const std::string& white,
                                                       const std::string& black,
                                                       const std::string& pgn);

}  // namespace kl
