#pragma once
// Anti-aliased shapes for plain-colour images: rounded rectangles (four quarter-circle
// corners plus straight bands), discs and rings. The curved parts are white coverage
// masks made once per pixel size; colour and opacity come from texture modulation.

#include <SDL.h>

#include <map>
#include <utility>

#include "platform/sdl/canvas_mapping.h"
#include "platform/sdl/sdl_handles.h"

namespace kl {

class ShapeCache {
  public:
    explicit ShapeCache(SDL_Renderer* renderer) : renderer_(renderer) {}

    void fillRect(const PixelRect& r, SDL_Color c);
    void fillRoundedRect(const PixelRect& r, int radius, SDL_Color c);
    void fillDisc(int cx, int cy, int diameter, SDL_Color c);
    // A ring whose band is `thickness` pixels wide, inside the given diameter.
    void ring(int cx, int cy, int diameter, int thickness, SDL_Color c);

  private:
    SDL_Texture* corner(int radius, int quarter);
    SDL_Texture* disc(int diameter, int thickness);
    void drawMasked(SDL_Texture* t, const SDL_Rect& dst, SDL_Color c);

    SDL_Renderer* renderer_;
    std::map<std::pair<int, int>, TexturePtr> corners_;  // (radius, quarter)
    std::map<std::pair<int, int>, TexturePtr> discs_;    // (diameter, ring thickness; 0 = filled)
};

}  // namespace kl
