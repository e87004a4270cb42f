#pragma once
// Coverage masks of single glyphs, made on the CPU: the glyph as the font draws it, and its
// closed outer shape (holes and inner lines filled in), optionally grown on every side.

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace kl {

struct GlyphMask {
    int w = 0;
    int h = 0;
    SDL_Rect ink{};            // the glyph's drawn extent inside the mask
    int pad = 0;               // rows and columns added on every side of the plain glyph
    std::vector<Uint8> alpha;  // w * h coverage values, row by row

    Uint8 at(int x, int y) const {
        return x < 0 || y < 0 || x >= w || y >= h ? 0 : alpha[static_cast<std::size_t>(y * w + x)];
    }
};

// The glyph in the font's rendering; rows start at the font's ascent line.
std::optional<GlyphMask> glyphMask(TTF_Font* font, std::uint32_t codePoint);

// Where the glyph's ink lies in a mask of `glyphMask` (no pixels are rendered).
std::optional<SDL_Rect> glyphInk(TTF_Font* font, std::uint32_t codePoint);

// The plain mask's outer shape filled in, grown by `grow` pixels on every side: the body
// under an outline glyph, or a rim around a filled one.
GlyphMask silhouetteMask(const GlyphMask& plain, int grow);

}  // namespace kl
