#pragma once
// Writing a picture drawn by a tool: the folders on the way are made, and the written path
// is printed on stdout (errors on stderr).

#include <SDL.h>

#include <string>

namespace kl {

bool writePicture(SDL_Surface& picture, const std::string& path);

}  // namespace kl
