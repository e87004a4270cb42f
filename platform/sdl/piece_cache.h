#pragma once
// Chess pieces drawn from the font's glyphs, as in a printed diagram: a white piece is the
// outline glyph over its own closed shape in white, a black piece the filled glyph in a dark
// colour with a light rim, both over a soft drop shadow. The layers are composed once per
// piece and size into one texture, so a piece costs one draw.

#include <SDL.h>

#include <map>
#include <optional>
#include <string_view>
#include <tuple>

#include "platform/sdl/canvas_mapping.h"
#include "platform/sdl/sdl_handles.h"
#include "platform/sdl/text_cache.h"

namespace kl {

class PieceCache {
  public:
    PieceCache(SDL_Renderer* renderer, TextCache& fonts) : renderer_(renderer), fonts_(fonts) {}

    // `colour` is "white" or "black", `kind` "king", "queen", "rook", "bishop", "knight" or
    // "pawn"; anything else draws nothing. The king fills 80% of the box's height and all
    // pieces share its baseline. `mod` multiplies the picture's colour and opacity.
    void draw(std::string_view colour, std::string_view kind, const PixelRect& box, SDL_Color mod);

    // Drops what was not drawn since the previous call.
    void endFrame();

  private:
    struct Entry {
        TexturePtr texture;
        int w = 0;
        int h = 0;
        SDL_Point origin{};  // where the plain glyph's top-left corner lies in the texture
        SDL_Rect ink{};      // the plain glyph's drawn extent
        SDL_Rect kingInk{};  // the king's, which sets the baseline
        bool used = true;
    };
    const Entry* entry(bool white, int kind, int pixelSize);
    Entry compose(bool white, int kind, int pixelSize);

    SDL_Renderer* renderer_;
    TextCache& fonts_;
    std::optional<SDL_Rect> referenceInk_;  // the king's at 100 pixels
    std::map<std::tuple<bool, int, int>, Entry> entries_;
};

}  // namespace kl
