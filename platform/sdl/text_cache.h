#pragma once
// Text as textures. Fonts are opened once per pixel size; rendered
// strings are white (tinted when drawn) and kept while they are in use, so a
// redraw of an unchanged screen creates no texture.

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "platform/sdl/sdl_handles.h"
#include "platform/widgets.h"

namespace kl {

class TextCache {
  public:
    // Regular and bold font files (TrueType).
    TextCache(SDL_Renderer* renderer, std::string regularFont, std::string boldFont);

    struct Text {
        SDL_Texture* texture = nullptr;
        int w = 0;
        int h = 0;
    };
    // A rendered string; lines break at '\n' and wherever a line passes `wrapWidth`
    // pixels (0: only at '\n').
    Text text(const std::string& utf8, int pixelSize, bool bold, int wrapWidth, TextAlign align);
    // The width in pixels of a single line.
    int measure(const std::string& utf8, int pixelSize, bool bold);
    // The height of a line of that size.
    int lineHeight(int pixelSize, bool bold);

    // Drops what was not used since the previous call.
    void endFrame();
    bool fontsLoaded() const { return fontsOk_; }

    // The font at that size, opened on first use; null when the file cannot be read.
    TTF_Font* font(int pixelSize, bool bold);

  private:
    struct TextEntry {
        TexturePtr texture;
        int w = 0;
        int h = 0;
        bool used = true;
    };
    SDL_Renderer* renderer_;
    std::string regularPath_;
    std::string boldPath_;
    bool fontsOk_ = false;
    std::map<std::pair<int, bool>, FontPtr> fonts_;
    std::map<std::tuple<std::string, int, bool, int, int>, TextEntry> texts_;
};

}  // namespace kl
