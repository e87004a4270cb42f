#include "screens/match/game_record_file.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "screens/match/move_notation.h"

namespace kl {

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
    fs::path path = fs::path(directory) / (stem + ".pgn");
    for (int n = 2; fs::exists(path, error) && n < 1000; ++n) {
        path = fs::path(directory) / (stem + "-" + std::to_string(n) + ".pgn");
    }
    const fs::path temporary = fs::path(path).concat(".part");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << pgn;
        out.flush();
        if (!out) {
            fs::remove(temporary, error);
            return std::unexpected("cannot write " + temporary.string());
        }
    }
    fs::rename(temporary, path, error);
    if (error) {
        fs::remove(temporary, error);
        return std::unexpected("cannot write " + path.string());
    }
    return path.string();
}

}  // namespace kl
