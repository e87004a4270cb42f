/*
 * Draws flat-colour shapes, sending straight parts to the renderer as rectangles and curved parts
 * as tinted masks. corner and disc look a mask up by its pixel size and have maskTexture build it
 * on first use; drawMasked then colours and places it. Masks stay for the life of the cache and
 * belong to its renderer, so a new renderer or a device reset needs a new cache.
 */
#include "platform/sdl/shape_cache.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kl {

namespace {

// A white texture whose alpha is `coverage(x, y)` for pixel centres, 4 x 4 supersampled.
template <typename Coverage>
TexturePtr maskTexture(SDL_Renderer* renderer, int w, int h, Coverage inside) {
    SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!surface) {
        return nullptr;
    }
    auto* pixels = static_cast<Uint32*>(surface->pixels);
    // The row stride in pixels; rows may be padded, so it need not equal w.
    const int pitch = surface->pitch / 4;
    constexpr int kSub = 4;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int hits = 0;
            for (int sy = 0; sy < kSub; ++sy) {
                for (int sx = 0; sx < kSub; ++sx) {
                    // Samples sit at 0.125, 0.375, 0.625 and 0.875 of the pixel in each direction.
                    if (inside(x + (sx + 0.5f) / kSub, y + (sy + 0.5f) / kSub)) {
                        ++hits;
                    }
                }
            }
            // Of 16 samples, 8 hits give 8 * 255 / 16 = 127, and 16 give 255.
            const Uint32 alpha = static_cast<Uint32>(hits * 255 / (kSub * kSub));
            // The colour stays white even where alpha is 0, so modulation yields exactly the
            // requested colour along the edge.
            pixels[y * pitch + x] = (alpha << 24) | 0x00FFFFFFu;
        }
    }
    TexturePtr texture(SDL_CreateTextureFromSurface(renderer, surface.get()));
    if (texture) {
        SDL_SetTextureBlendMode(texture.get(), SDL_BLENDMODE_BLEND);
    }
    return texture;
}

}  // namespace

// One mask serves many colours, so both modulations are set before each copy. A mask that could
// not be made is null, and its part of the shape is left out.
void ShapeCache::drawMasked(SDL_Texture* t, const SDL_Rect& dst, SDL_Color c) {
    if (t == nullptr) {
        return;
    }
    SDL_SetTextureColorMod(t, c.r, c.g, c.b);
    SDL_SetTextureAlphaMod(t, c.a);
    SDL_RenderCopy(renderer_, t, nullptr, &dst);
}

void ShapeCache::fillRect(const PixelRect& r, SDL_Color c) {
    if (r.w <= 0 || r.h <= 0 || c.a == 0) {
        return;
    }
    // Opaque fills skip blending, which the software renderer does pixel by pixel.
    SDL_SetRenderDrawBlendMode(renderer_, c.a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
    const SDL_Rect rect{r.x, r.y, r.w, r.h};
    SDL_RenderFillRect(renderer_, &rect);
}

SDL_Texture* ShapeCache::corner(int radius, int quarter) {
    // A failed mask leaves the slot empty, so the next call tries again.
    auto& slot = corners_[{radius, quarter}];
    if (!slot) {
        // Quarters 0 to 3: top-left, top-right, bottom-left, bottom-right. The circle's
        // centre is the mask's inner corner. (Four masks rather than one flipped: flipping
        // is slow in the software renderer.)
        const float r = static_cast<float>(radius);
        const bool right = quarter == 1 || quarter == 3, bottom = quarter >= 2;
        slot = maskTexture(renderer_, radius, radius, [r, right, bottom](float x, float y) {
            // Distances from the inner corner. For radius 8, quarter 0, the sample (0.5, 0.5) is
            // 7.5 away on both axes: 112.5 exceeds 64, so it is outside.
            const float dx = right ? x : r - x, dy = bottom ? y : r - y;
            return dx * dx + dy * dy <= r * r;
        });
    }
    return slot.get();
}

SDL_Texture* ShapeCache::disc(int diameter, int thickness) {
    auto& slot = discs_[{diameter, thickness}];
    if (!slot) {
        const float r = diameter / 2.0f;
        // Diameter 20 and thickness 3 keep distances from 7 to 10. A thickness of the radius or
        // more gives an inner radius of 0, a full disc.
        const float inner =
            thickness > 0 ? std::max(0.0f, r - static_cast<float>(thickness)) : 0.0f;
        slot = maskTexture(renderer_, diameter, diameter, [r, inner](float x, float y) {
            const float d2 = (x - r) * (x - r) + (y - r) * (y - r);
            return d2 <= r * r && d2 >= inner * inner;
        });
    }
    return slot.get();
}

void ShapeCache::fillRoundedRect(const PixelRect& r, int radius, SDL_Color c) {
    // Keeps opposite corners from overlapping: a 40 x 10 box asked for radius 8 gets 5, and its
    // side bands shrink to height 0, which fillRect ignores.
    radius = std::min({radius, r.w / 2, r.h / 2});
    if (radius <= 0) {
        return fillRect(r, c);
    }
    if (c.a == 0) {
        return;
    }
    // Corners, then three bands that do not overlap them or each other, so a translucent
    // colour blends evenly.
    drawMasked(corner(radius, 0), {r.x, r.y, radius, radius}, c);
    drawMasked(corner(radius, 1), {r.x + r.w - radius, r.y, radius, radius}, c);
    drawMasked(corner(radius, 2), {r.x, r.y + r.h - radius, radius, radius}, c);
    drawMasked(corner(radius, 3), {r.x + r.w - radius, r.y + r.h - radius, radius, radius}, c);
    fillRect({r.x + radius, r.y, r.w - 2 * radius, r.h}, c);
    fillRect({r.x, r.y + radius, radius, r.h - 2 * radius}, c);
    fillRect({r.x + r.w - radius, r.y + radius, radius, r.h - 2 * radius}, c);
}

void ShapeCache::fillDisc(int cx, int cy, int diameter, SDL_Color c) {
    if (diameter <= 0 || c.a == 0) {
        return;
    }
    // Integer halving puts diameter 7 on cx - 3 to cx + 3, and diameter 8 on cx - 4 to cx + 3.
    drawMasked(disc(diameter, 0), {cx - diameter / 2, cy - diameter / 2, diameter, diameter}, c);
}

void ShapeCache::ring(int cx, int cy, int diameter, int thickness, SDL_Color c) {
    // Zero thickness must stop here, because disc would take it to mean a filled disc.
    if (diameter <= 0 || thickness <= 0 || c.a == 0) {
        return;
    }
    drawMasked(disc(diameter, thickness),
               {cx - diameter / 2, cy - diameter / 2, diameter, diameter}, c);
}

}  // namespace kl
