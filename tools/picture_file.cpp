/*
 * Saves an SDL surface as a PNG file, making its parent folders first, and turns a failure of
 * either step into one message and a false result.
 */
#include "tools/picture_file.h"

#include <SDL_image.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kl {

bool writePicture(SDL_Surface& picture, const std::string& path) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    if (error || IMG_SavePNG(&picture, path.c_str()) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

}  // namespace kl
