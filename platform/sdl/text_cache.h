#pragma once
// Text and chess glyphs as textures. Fonts are opened once per pixel size; rendered
// strings and glyphs are white (tinted when drawn) and kept while they are in use, so a
// redraw of an unchanged screen creates no texture.

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <map>
#include <string>
#include <tuple>

#include "platform/sdl/sdl_handles.h"
#include "platform/widgets.h"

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

    struct Glyph {
        SDL_Texture* texture = nullptr;
        int w = 0;
        int h = 0;
        SDL_Rect ink{};  // the glyph's drawn extent inside the texture
        int pad = 0;     // extra rows and columns around the plain glyph's texture
    };
    const Glyph* glyph(std::uint32_t codePoint, int pixelSize);
    // The glyph's outer shape filled in (its holes and inner lines closed), grown by `grow`
    // pixels on every side: the body under an outline glyph, or a rim around a filled one.
    const Glyph* silhouette(std::uint32_t codePoint, int pixelSize, int grow);

    // Drops what was not used since the previous call.
    void endFrame();
    bool fontsLoaded() const { return fontsOk_; }

  private:
    TTF_Font* font(int pixelSize, bool bold);

    struct TextEntry {
        TexturePtr texture;
        int w = 0;
        int h = 0;
        bool used = true;
    };
    struct GlyphEntry {
        TexturePtr texture;
        Glyph glyph;
        bool used = true;
    };

    SDL_Renderer* renderer_;
    std::string regularPath_;
    std::string boldPath_;
    bool fontsOk_ = false;
    std::map<std::pair<int, bool>, FontPtr> fonts_;
    std::map<std::tuple<std::string, int, bool, int, int>, TextEntry> texts_;
    std::map<std::pair<std::uint32_t, int>, GlyphEntry> glyphs_;
    std::map<std::tuple<std::uint32_t, int, int>, GlyphEntry> silhouettes_;
};
