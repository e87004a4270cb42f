/*
 * Draws chess pieces by blending font glyph layers on the CPU into one texture for each colour,
 * kind and font size in use. A draw derives the font size from the box, looks the texture up or
 * composes it, and places it by the ink extents stored beside it. Drawing also marks the texture
 * as used, and the call that ends a frame drops the unmarked ones, so it belongs after all of a
 * frame's draws.
 */
#include "platform/sdl/piece_cache.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/sdl/glyph_mask.h"

namespace kl {

namespace {

// White pieces' outline glyphs start at U+2654 (king, queen, rook, bishop, knight, pawn);
// the filled set follows at U+265A.
int kindIndex(std::string_view kind) {
    // The order must follow Unicode, since the index is added to the king's code point: bishop is
    // 3, giving U+2657 for the outline and U+265D for the filled glyph.
    static constexpr std::array<std::string_view, 6> kKinds = {"king",   "queen",  "rook",
                                                               "bishop", "knight", "pawn"};
    for (int i = 0; i < 6; ++i) {
        if (kind == kKinds[static_cast<std::size_t>(i)]) {
            return i;
        }
    }
    return -1;
}
constexpr std::uint32_t kOutlineKing = 0x2654;
constexpr std::uint32_t kFilledKing = 0x265A;

// One layer of a piece: a mask in one colour, its plain glyph's corner at `offset`.
struct Layer {
    // Borrowed: the mask must outlive the call to composeLayers.
    const GlyphMask* mask;
    SDL_Color colour;
    SDL_Point offset;
};

// The layers over each other, bottom first, as straight-alpha ARGB pixels. The sum runs in
// premultiplied colour, so the texture blended once gives what the layers blended one by
// one would.
SurfacePtr composeLayers(const std::vector<Layer>& layers, SDL_Point& origin) {
    // Starting at 0 keeps the plain glyph's corner inside the bounds, so origin is never negative.
    // A mask 42 wide with pad 1 at offset 0 gives x0 = -1, x1 = 41, a width of 42 and origin.x =
    // 1.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const Layer& l : layers) {
        x0 = std::min(x0, l.offset.x - l.mask->pad);
        y0 = std::min(y0, l.offset.y - l.mask->pad);
        x1 = std::max(x1, l.offset.x - l.mask->pad + l.mask->w);
        y1 = std::max(y1, l.offset.y - l.mask->pad + l.mask->h);
    }
    const int w = x1 - x0, h = y1 - y0;
    origin = {-x0, -y0};
    SurfacePtr out(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!out) {
        return nullptr;
    }
    std::vector<std::array<float, 4>> acc(static_cast<std::size_t>(w * h), {0, 0, 0, 0});
    for (const Layer& l : layers) {
        const int left = l.offset.x - l.mask->pad - x0, top = l.offset.y - l.mask->pad - y0;
        const float opacity = l.colour.a / 255.0f;
        const float rgb[3] = {l.colour.r / 255.0f, l.colour.g / 255.0f, l.colour.b / 255.0f};
        for (int y = 0; y < l.mask->h; ++y) {
            for (int x = 0; x < l.mask->w; ++x) {
                const float a = l.mask->at(x, y) / 255.0f * opacity;
                if (a <= 0.0f) {
                    continue;
                }
                auto& p = acc[static_cast<std::size_t>((top + y) * w + left + x)];
                for (int c = 0; c < 3; ++c) {
                    // The new layer goes over what is there. Coverage 0.5 over a shadow of alpha
                    // 0.27 leaves 0.5 + 0.27 * 0.5 = 0.635 in the alpha channel below.
                    p[c] = rgb[c] * a + p[c] * (1.0f - a);
                }
                p[3] = a + p[3] * (1.0f - a);
            }
        }
    }
    auto byte = [](float v) {
        return static_cast<Uint32>(std::clamp(std::lround(v * 255.0f), 0L, 255L));
    };
    for (int y = 0; y < h; ++y) {
        // Rows are stepped by the pitch in bytes, which SDL may make larger than four times the
        // width.
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(out->pixels) + y * out->pitch);
        for (int x = 0; x < w; ++x) {
            const auto& p = acc[static_cast<std::size_t>(y * w + x)];
            const float a = p[3];
            // Dividing by alpha turns premultiplied colour back into straight colour: 0.25 at
            // alpha 0.5 becomes 0.5, stored as 128. Empty pixels are set apart to avoid dividing
            // by zero.
            row[x] = a <= 0.0f ? 0u
                               : (byte(a) << 24) | (byte(p[0] / a) << 16) | (byte(p[1] / a) << 8) |
                                     byte(p[2] / a);
        }
    }
    return out;
}

}  // namespace

PieceCache::Entry PieceCache::compose(bool white, int kind, int pixelSize) {
    Entry entry;
    TTF_Font* font = fonts_.font(pixelSize, false);
    const std::uint32_t cp =
        (white ? kOutlineKing : kFilledKing) + static_cast<std::uint32_t>(kind);
    // Measured on the filled king for both colours, so white and black pieces stand on the same
    // line.
    const std::optional<SDL_Rect> kingInk = glyphInk(font, kFilledKing);
    const std::optional<GlyphMask> plain = glyphMask(font, cp);
    if (!kingInk || !plain) {
        return entry;
    }
    // The drop shadow falls right and down, growing with the piece.
    const int drop = std::max(1, pixelSize / 36);
    const SDL_Color shadow{0, 0, 0, 70};
    // A white piece's body is its outline glyph's shape; a black piece's rim shows through
    // the filled glyph's inner lines.
    const int rim = white ? 0 : std::max(1, pixelSize / 48);
    const GlyphMask body = silhouetteMask(*plain, rim);
    const SDL_Color bodyColour =
        white ? SDL_Color{252, 250, 244, 255} : SDL_Color{214, 220, 226, 255};
    const SDL_Color inkColour = white ? SDL_Color{30, 34, 40, 255} : SDL_Color{36, 40, 47, 255};
    // The shadow reuses the body's mask and must come first to lie underneath. At size 96 both
    // drop and rim are 2, so a black piece's shadow sits 2 pixels right and 4 down.
    SurfacePtr surface = composeLayers({{&body, shadow, {drop, 2 * drop}},
                                        {&body, bodyColour, {0, 0}},
                                        {&*plain, inkColour, {0, 0}}},
                                       entry.origin);
    if (!surface) {
        return entry;
    }
    entry.texture.reset(SDL_CreateTextureFromSurface(renderer_, surface.get()));
    if (entry.texture) {
        SDL_SetTextureBlendMode(entry.texture.get(), SDL_BLENDMODE_BLEND);
    }
    entry.w = surface->w;
    entry.h = surface->h;
    entry.ink = plain->ink;
    entry.kingInk = *kingInk;
    return entry;
}

const PieceCache::Entry* PieceCache::entry(bool white, int kind, int pixelSize) {
    const auto key = std::make_tuple(white, kind, pixelSize);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        // An entry without a texture is stored as well, so a piece that failed is not composed
        // again on every draw while it is still asked for.
        it = entries_.emplace(key, compose(white, kind, pixelSize)).first;
    }
    it->second.used = true;
    return it->second.texture ? &it->second : nullptr;
}

void PieceCache::draw(std::string_view colour, std::string_view kind, const PixelRect& box,
                      SDL_Color mod) {
    const int index = kindIndex(kind);
    if (index < 0 || box.h <= 0 || mod.a == 0) {
        return;
    }
    // One font size per square size, chosen so the king fills 80% of the square.
    if (!referenceInk_) {
        referenceInk_ = glyphInk(fonts_.font(100, false), kFilledKing);
    }
    // A failed measurement leaves the optional empty and is tried again at the next draw. A height
    // of zero would divide by zero below.
    if (!referenceInk_ || referenceInk_->h <= 0) {
        return;
    }
    // With a king 80 high at font size 100, a box 120 high gives 100 * 0.80 * 120 / 80 = 120.
    const int pixelSize =
        std::max(4, static_cast<int>(std::lround(100.0 * 0.80 * box.h / referenceInk_->h)));
    const Entry* e = entry(colour == "white", index, pixelSize);
    if (e == nullptr) {
        return;
    }
    // Vertically the king's ink is centred, whatever the piece, which gives the shared baseline;
    // horizontally each piece centres its own ink. For a box 100 high at y 0 and king ink 80 high
    // starting at 10, top is 50 - 40 - 10 = 0.
    const int top = box.y + box.h / 2 - e->kingInk.h / 2 - e->kingInk.y;
    const int left = box.x + box.w / 2 - (e->ink.x + e->ink.w / 2);
    const SDL_Rect dst{left - e->origin.x, top - e->origin.y, e->w, e->h};
    // The mods stay on the cached texture, so they are set before each copy; otherwise the
    // previous draw's fade would carry over.
    SDL_SetTextureColorMod(e->texture.get(), mod.r, mod.g, mod.b);
    SDL_SetTextureAlphaMod(e->texture.get(), mod.a);
    SDL_RenderCopy(renderer_, e->texture.get(), nullptr, &dst);
}

void PieceCache::endFrame() {
    // Must run before the flags are cleared, or every texture would be dropped on every frame.
    std::erase_if(entries_, [](const auto& kv) { return !kv.second.used; });
    for (auto& [key, entry] : entries_) {
        entry.used = false;
    }
}

}  // namespace kl
