/*
 * Renders strings to white textures and keeps them while they are in use. text looks a string up
 * by its content and layout, renders it on a miss and marks it used; endFrame drops what went
 * unmarked. It belongs after a frame's drawing, since it can free textures that text handed out.
 * Opened fonts stay for the life of the cache.
 */
#include "platform/sdl/text_cache.h"

#include <algorithm>

namespace kl {

TextCache::TextCache(SDL_Renderer* renderer, std::string regularFont, std::string boldFont)
    : renderer_(renderer), regularPath_(std::move(regularFont)), boldPath_(std::move(boldFont)) {
    // Opens one regular font as a trial, so fontsOk_ is known from the start.
    fontsOk_ = font(32, false) != nullptr;
}

TTF_Font* TextCache::font(int pixelSize, bool bold) {
    pixelSize = std::clamp(pixelSize, 1, 1000);
    auto& slot = fonts_[{pixelSize, bold}];
    if (!slot) {
        slot.reset(TTF_OpenFont((bold ? boldPath_ : regularPath_).c_str(), pixelSize));
        // A missing bold font falls back to the regular one, stored under the bold key. If that
        // fails too, the slot stays empty and the next call tries again.
        if (!slot && bold) {
            slot.reset(TTF_OpenFont(regularPath_.c_str(), pixelSize));
        }
        if (slot) {
            TTF_SetFontHinting(slot.get(), TTF_HINTING_LIGHT);
        }
    }
    return slot.get();
}

TextCache::Text TextCache::text(const std::string& utf8, int pixelSize, bool bold, int wrapWidth,
                                TextAlign align) {
    if (utf8.empty()) {
        return {};
    }
    const auto key = std::make_tuple(utf8, pixelSize, bold, wrapWidth, static_cast<int>(align));
    auto it = texts_.find(key);
    if (it == texts_.end()) {
        TextEntry entry;
        if (TTF_Font* f = font(pixelSize, bold)) {
            // Alignment is a setting of the shared font, so it is set before each rendering.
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
                if (entry.texture) {
                    SDL_SetTextureBlendMode(entry.texture.get(), SDL_BLENDMODE_BLEND);
                }
            }
        }
        // A failed rendering is stored as well, with a null texture, so it is not tried again
        // while it stays in use.
        it = texts_.emplace(key, std::move(entry)).first;
    }
    it->second.used = true;
    return {it->second.texture.get(), it->second.w, it->second.h};
}

// Measures one unwrapped line; without a font the width is 0.
int TextCache::measure(const std::string& utf8, int pixelSize, bool bold) {
    int w = 0, h = 0;
    if (TTF_Font* f = font(pixelSize, bold)) {
        TTF_SizeUTF8(f, utf8.c_str(), &w, &h);
    }
    return w;
}

int TextCache::lineHeight(int pixelSize, bool bold) {
    TTF_Font* f = font(pixelSize, bold);
    return f != nullptr ? TTF_FontHeight(f) : pixelSize;
}

void TextCache::endFrame() {
    // Erasing comes before clearing the marks. A text drawn in frame 1 but not in frame 2 goes at
    // the end of frame 2.
    std::erase_if(texts_, [](const auto& kv) { return !kv.second.used; });
    for (auto& [key, entry] : texts_) {
        entry.used = false;
    }
}

}  // namespace kl
