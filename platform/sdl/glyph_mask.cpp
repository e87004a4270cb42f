#include "platform/sdl/glyph_mask.h"

#include <algorithm>

#include "platform/sdl/sdl_handles.h"

namespace kl {

std::optional<SDL_Rect> glyphInk(TTF_Font* font, std::uint32_t codePoint) {
    int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
    if (font == nullptr ||
        TTF_GlyphMetrics32(font, codePoint, &minx, &maxx, &miny, &maxy, &advance) != 0) {
        return std::nullopt;
    }
    // Surface rows start at the font's ascent line; metrics count from the baseline.
    const int ascent = TTF_FontAscent(font);
    return SDL_Rect{std::max(0, minx), ascent - maxy, maxx - minx, maxy - miny};
}

std::optional<GlyphMask> glyphMask(TTF_Font* font, std::uint32_t codePoint) {
    const std::optional<SDL_Rect> ink = glyphInk(font, codePoint);
    if (!ink) {
        return std::nullopt;
    }
    const SDL_Color white{255, 255, 255, 255};
    SurfacePtr rendered(TTF_RenderGlyph32_Blended(font, codePoint, white));
    SurfacePtr argb(rendered ? SDL_ConvertSurfaceFormat(rendered.get(), SDL_PIXELFORMAT_ARGB8888, 0)
                             : nullptr);
    if (!argb || SDL_LockSurface(argb.get()) != 0) {
        return std::nullopt;
    }
    GlyphMask mask;
    mask.w = argb->w;
    mask.h = argb->h;
    mask.ink = *ink;
    mask.alpha.resize(static_cast<std::size_t>(mask.w * mask.h));
    for (int y = 0; y < mask.h; ++y) {
        const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(argb->pixels) +
                                                          y * argb->pitch);
        for (int x = 0; x < mask.w; ++x) {
            mask.alpha[static_cast<std::size_t>(y * mask.w + x)] = static_cast<Uint8>(row[x] >> 24);
        }
    }
    SDL_UnlockSurface(argb.get());
    return mask;
}

namespace {
constexpr Uint8 kWall = 32;
}  // namespace

GlyphMask silhouetteMask(const GlyphMask& plain, int grow) {
    // Every pixel that cannot be reached from the border through (nearly) transparent
    // pixels is inside. At small sizes an outline's thinnest strokes are drawn as faint
    // pixels only (the knight's at some sizes), so any visible coverage stops the flood:
    // with a half-coverage wall the outside leaked in and the piece lost its body.
    const int pw = plain.w + 2 * grow, ph = plain.h + 2 * grow;
    auto padded = [&](int x, int y) { return plain.at(x - grow, y - grow); };
    // Flood the outside from a transparent frame one pixel wide.
    const int fw = pw + 2, fh = ph + 2;
    std::vector<bool> outside(static_cast<std::size_t>(fw * fh), false);
    std::vector<int> stack{0};
    outside[0] = true;
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        const int x = i % fw, y = i / fw;
        const int next[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
        for (const auto& n : next) {
            if (n[0] < 0 || n[1] < 0 || n[0] >= fw || n[1] >= fh) {
                continue;
            }
            const int j = n[1] * fw + n[0];
            if (outside[static_cast<std::size_t>(j)] || padded(n[0] - 1, n[1] - 1) >= kWall) {
                continue;
            }
            outside[static_cast<std::size_t>(j)] = true;
            stack.push_back(j);
        }
    }
    GlyphMask shape;
    shape.w = pw;
    shape.h = ph;
    shape.pad = grow;
    shape.ink = {plain.ink.x + grow, plain.ink.y + grow, plain.ink.w, plain.ink.h};
    shape.alpha.resize(static_cast<std::size_t>(pw * ph));
    auto isOutside = [&](int x, int y) {
        return outside[static_cast<std::size_t>((y + 1) * fw + x + 1)];
    };
    for (int y = 0; y < ph; ++y) {
        for (int x = 0; x < pw; ++x) {
            // The rim next to the outside keeps its own coverage, so the edge stays smooth.
            const bool rim = isOutside(x + 1, y) || isOutside(x - 1, y) || isOutside(x, y + 1) ||
                             isOutside(x, y - 1);
            shape.alpha[static_cast<std::size_t>(y * pw + x)] =
                isOutside(x, y) || rim ? padded(x, y) : 255;
        }
    }
    if (grow <= 0) {
        return shape;
    }
    // Grown: the largest alpha within `grow` pixels.
    std::vector<Uint8> grown(shape.alpha.size(), 0);
    for (int y = 0; y < ph; ++y) {
        for (int x = 0; x < pw; ++x) {
            Uint8 m = 0;
            for (int dy = -grow; dy <= grow && m < 255; ++dy) {
                for (int dx = -grow; dx <= grow; ++dx) {
                    if (dx * dx + dy * dy <= grow * grow) {
                        m = std::max(m, shape.at(x + dx, y + dy));
                    }
                }
            }
            grown[static_cast<std::size_t>(y * pw + x)] = m;
        }
    }
    shape.alpha = std::move(grown);
    return shape;
}

}  // namespace kl
