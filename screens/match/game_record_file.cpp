/*
 * Saves a game in stages: the text goes to a ".pgn.part" file and is flushed, a hard link gives it
 * its lasting name, and the temporary name is removed. A failure up to the link removes the
 * temporary file and comes back as text made from the system's error; what fails later is ignored,
 * as the game already has its name.
 */
#include "screens/match/game_record_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "common/unique_fd.h"
#include "screens/match/move_notation.h"

namespace kl {

namespace {

// Reads `errno` as it stands, so call it right after the failed call, before any cleanup.
std::string why(const std::string& what, const std::filesystem::path& path) {
    return "cannot " + what + " " + path.string() + ": " + std::strerror(errno);
}

// Writes all of `text` and flushes it to the disk.
std::expected<void, std::string> writeDurably(const std::filesystem::path& path,
                                              const std::string& text) {
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.get() < 0) {
        return std::unexpected(why("write", path));
    }
    // A write may take fewer bytes than asked: if 600 of 1000 go, the next round asks for 400 from
    // offset 600. An empty text skips the loop.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(file.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return std::unexpected(why("write", path));
        }
        done += static_cast<std::size_t>(n);
    }
    if (::fsync(file.get()) != 0) {
        return std::unexpected(why("flush", path));
    }
    return {};
}

}  // namespace

std::expected<std::string, std::string> saveGameRecord(const std::string& directory,
                                                       const std::string& date,
                                                       const std::string& white,
                                                       const std::string& black,
                                                       const std::string& pgn) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(directory, error);
    if (error) {
        return std::unexpected("cannot make " + directory + ": " + error.message());
    }
    const std::string stem =
        fileNamePart(date) + "-" + fileNamePart(white) + "-" + fileNamePart(black);
    // In the same folder as the final name, since a hard link cannot cross file systems.
    const fs::path temporary = fs::path(directory) / (stem + ".pgn.part");
    if (auto written = writeDurably(temporary, pgn); !written) {
        fs::remove(temporary, error);
        return std::unexpected(written.error());
    }
    // A link fails where a file of that name exists, so a game kept earlier is never
    // replaced, whatever else writes to the folder meanwhile.
    fs::path path;
    bool linked = false;
    // With "s.pgn" and "s-2.pgn" present, the third round links "s-3.pgn".
    for (long n = 1; !linked; ++n) {
        path = fs::path(directory) /
               (n == 1 ? stem + ".pgn" : stem + "-" + std::to_string(n) + ".pgn");
        if (::link(temporary.c_str(), path.c_str()) == 0) {
            linked = true;
        } else if (errno != EEXIST) {
            // The reason is taken before the removal, which may change `errno`.
            const std::string reason = why("write", path);
            fs::remove(temporary, error);
            return std::unexpected(reason);
        }
    }
    // This drops one of the file's two names; the text stays under `path`.
    fs::remove(temporary, error);
    // The new name itself reaches the disk with the folder.
    if (UniqueFd folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        folder.get() >= 0) {
        ::fsync(folder.get());
    }
    return path.string();
}

}  // namespace kl
