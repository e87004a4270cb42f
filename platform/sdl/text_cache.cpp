#include "platform/sdl/text_cache.h"

#include <algorithm>
#include <vector>

TextCache::TextCache(SDL_Renderer* renderer, std::string regularFont, std::string boldFont)
    : renderer_(renderer), regularPath_(std::move(regularFont)), boldPath_(std::move(boldFont)) {
    fontsOk_ = font(32, false) != nullptr;
}

TTF_Font* TextCache::font(int pixelSize, bool bold) {
    pixelSize = std::clamp(pixelSize, 1, 1000);
    auto& slot = fonts_[{pixelSize, bold}];
    if (!slot) {
        slot.reset(TTF_OpenFont((bold ? boldPath_ : regularPath_).c_str(), pixelSize));
        if (!slot && bold)
            slot.reset(TTF_OpenFont(regularPath_.c_str(), pixelSize));
        if (slot)
            TTF_SetFontHinting(slot.get(), TTF_HINTING_LIGHT);
    }
    return slot.get();
}

TextCache::Text TextCache::text(const std::string& utf8, int pixelSize, bool bold, int wrapWidth,
                                TextAlign align) {
    if (utf8.empty())
        return {};
    const auto key = std::make_tuple(utf8, pixelSize, bold, wrapWidth, static_cast<int>(align));
    auto it = texts_.find(key);
    if (it == texts_.end()) {
        TextEntry entry;
        if (TTF_Font* f = font(pixelSize, bold)) {
            TTF_SetFontWrappedAlign(f, align == TextAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                                       : align == TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                                   : TTF_WRAPPED_ALIGN_CENTER);
            const SDL_Color white{255, 255, 255, 255};
            SurfacePtr surface(TTF_RenderUTF8_Blended_Wrapped(f, utf8.c_str(), white,
                                                              static_cast<Uint32>(wrapWidth)));
            if (surface) {
                entry.w = surface->w;
                entry.h = surface->h;
                entry.texture.reset(SDL_CreateTextureFromSurface(renderer_, surface.get()));
                if (entry.texture)
                    SDL_SetTextureBlendMode(entry.texture.get(), SDL_BLENDMODE_BLEND);
            }
        }
        it = texts_.emplace(key, std::move(entry)).first;
    }
    it->second.used = true;
    return {it->second.texture.get(), it->second.w, it->second.h};
}

int TextCache::measure(const std::string& utf8, int pixelSize, bool bold) {
    int w = 0, h = 0;
    if (TTF_Font* f = font(pixelSize, bold))
        TTF_SizeUTF8(f, utf8.c_str(), &w, &h);
    return w;
}

int TextCache::lineHeight(int pixelSize, bool bold) {
    TTF_Font* f = font(pixelSize, bold);
    return f != nullptr ? TTF_FontHeight(f) : pixelSize;
}

const TextCache::Glyph* TextCache::glyph(std::uint32_t codePoint, int pixelSize) {
    auto it = glyphs_.find({codePoint, pixelSize});
    if (it == glyphs_.end()) {
        GlyphEntry entry;
        if (TTF_Font* f = font(pixelSize, false)) {
            const SDL_Color white{255, 255, 255, 255};
            SurfacePtr surface(TTF_RenderGlyph32_Blended(f, codePoint, white));
            int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
            if (surface &&
                TTF_GlyphMetrics32(f, codePoint, &minx, &maxx, &miny, &maxy, &advance) == 0) {
                entry.glyph.w = surface->w;
                entry.glyph.h = surface->h;
                // Surface rows start at the font's ascent line; metrics count from the baseline.
                const int ascent = TTF_FontAscent(f);
                entry.glyph.ink = {std::max(0, minx), ascent - maxy, maxx - minx, maxy - miny};
                entry.texture.reset(SDL_CreateTextureFromSurface(renderer_, surface.get()));
                if (entry.texture)
                    SDL_SetTextureBlendMode(entry.texture.get(), SDL_BLENDMODE_BLEND);
                entry.glyph.texture = entry.texture.get();
            }
        }
        it = glyphs_.emplace(std::make_pair(codePoint, pixelSize), std::move(entry)).first;
    }
    it->second.used = true;
    return it->second.glyph.texture != nullptr ? &it->second.glyph : nullptr;
}

namespace {

// Alpha of the glyph's closed outer shape: every pixel that cannot be reached from the
// border through (mostly) transparent pixels is inside. Edge pixels keep their own alpha,
// so the shape stays anti-aliased. Then grown by `grow` pixels (the largest alpha within
// that distance).
std::vector<Uint8> closedShape(const std::vector<Uint8>& alpha, int w, int h, int grow) {
    const int pw = w + 2 * grow, ph = h + 2 * grow;
    std::vector<Uint8> padded(static_cast<std::size_t>(pw * ph), 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            padded[static_cast<std::size_t>((y + grow) * pw + x + grow)] =
                alpha[static_cast<std::size_t>(y * w + x)];
    // Flood the outside from a transparent frame one pixel wide.
    const int fw = pw + 2, fh = ph + 2;
    std::vector<bool> outside(static_cast<std::size_t>(fw * fh), false);
    auto at = [&](int x, int y) -> Uint8 {
        return x <= 0 || y <= 0 || x > pw || y > ph
                   ? 0
                   : padded[static_cast<std::size_t>((y - 1) * pw + x - 1)];
    };
    std::vector<int> stack{0};
    outside[0] = true;
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        const int x = i % fw, y = i / fw;
        const int next[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
        for (const auto& n : next) {
            if (n[0] < 0 || n[1] < 0 || n[0] >= fw || n[1] >= fh)
                continue;
            const int j = n[1] * fw + n[0];
            if (outside[static_cast<std::size_t>(j)] || at(n[0], n[1]) >= 128)
                continue;
            outside[static_cast<std::size_t>(j)] = true;
            stack.push_back(j);
        }
    }
    std::vector<Uint8> shape(static_cast<std::size_t>(pw * ph));
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            const std::size_t i = static_cast<std::size_t>(y * pw + x);
            shape[i] = outside[static_cast<std::size_t>((y + 1) * fw + x + 1)] ? padded[i] : 255;
        }
    if (grow <= 0)
        return shape;
    std::vector<Uint8> grown(shape.size(), 0);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            Uint8 m = 0;
            for (int dy = -grow; dy <= grow && m < 255; ++dy)
                for (int dx = -grow; dx <= grow; ++dx) {
                    if (dx * dx + dy * dy > grow * grow)
                        continue;
                    const int sx = x + dx, sy = y + dy;
                    if (sx < 0 || sy < 0 || sx >= pw || sy >= ph)
                        continue;
                    m = std::max(m, shape[static_cast<std::size_t>(sy * pw + sx)]);
                }
            grown[static_cast<std::size_t>(y * pw + x)] = m;
        }
    return grown;
}

}  // namespace

const TextCache::Glyph* TextCache::silhouette(std::uint32_t codePoint, int pixelSize, int grow) {
    const auto key = std::make_tuple(codePoint, pixelSize, grow);
    auto it = silhouettes_.find(key);
    if (it == silhouettes_.end()) {
        GlyphEntry entry;
        const Glyph* plain = glyph(codePoint, pixelSize);
        TTF_Font* f = font(pixelSize, false);
        if (plain != nullptr && f != nullptr) {
            const SDL_Color white{255, 255, 255, 255};
            SurfacePtr rendered(TTF_RenderGlyph32_Blended(f, codePoint, white));
            SurfacePtr argb(
                rendered ? SDL_ConvertSurfaceFormat(rendered.get(), SDL_PIXELFORMAT_ARGB8888, 0)
                         : nullptr);
            if (argb && SDL_LockSurface(argb.get()) == 0) {
                const int w = argb->w, h = argb->h;
                std::vector<Uint8> alpha(static_cast<std::size_t>(w * h));
                for (int y = 0; y < h; ++y) {
                    const auto* row = reinterpret_cast<const Uint32*>(
                        static_cast<const Uint8*>(argb->pixels) + y * argb->pitch);
                    for (int x = 0; x < w; ++x)
                        alpha[static_cast<std::size_t>(y * w + x)] =
                            static_cast<Uint8>(row[x] >> 24);
                }
                SDL_UnlockSurface(argb.get());
                const std::vector<Uint8> shape = closedShape(alpha, w, h, grow);
                const int pw = w + 2 * grow, ph = h + 2 * grow;
                SurfacePtr out(
                    SDL_CreateRGBSurfaceWithFormat(0, pw, ph, 32, SDL_PIXELFORMAT_ARGB8888));
                if (out) {
                    for (int y = 0; y < ph; ++y) {
                        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(out->pixels) +
                                                              y * out->pitch);
                        for (int x = 0; x < pw; ++x)
                            row[x] =
                                (static_cast<Uint32>(shape[static_cast<std::size_t>(y * pw + x)])
                                 << 24) |
                                0x00FFFFFFu;
                    }
                    entry.texture.reset(SDL_CreateTextureFromSurface(renderer_, out.get()));
                    if (entry.texture)
                        SDL_SetTextureBlendMode(entry.texture.get(), SDL_BLENDMODE_BLEND);
                    entry.glyph = {entry.texture.get(), pw, ph, plain->ink, grow};
                    entry.glyph.ink.x += grow;
                    entry.glyph.ink.y += grow;
                }
            }
        }
        it = silhouettes_.emplace(key, std::move(entry)).first;
    }
    it->second.used = true;
    return it->second.glyph.texture != nullptr ? &it->second.glyph : nullptr;
}

void TextCache::endFrame() {
    std::erase_if(texts_, [](const auto& kv) { return !kv.second.used; });
    std::erase_if(glyphs_, [](const auto& kv) { return !kv.second.used; });
    std::erase_if(silhouettes_, [](const auto& kv) { return !kv.second.used; });
    for (auto& [key, entry] : texts_) entry.used = false;
    for (auto& [key, entry] : glyphs_) entry.used = false;
    for (auto& [key, entry] : silhouettes_) entry.used = false;
}
