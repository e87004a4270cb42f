#pragma once
// The SDL backend drawing offscreen on a virtual clock, with the real templates.

#include <memory>
#include <string>

#include "platform/sdl/sdl_platform.h"

namespace kl {

inline std::unique_ptr<SdlPlatform> makeOffscreenPlatform(int width, int height,
                                                          std::string& error) {
    SdlOptions options;
    options.templatesDirectory = KL_ASSETS_DIR "/templates";
    options.offscreen = true;
    options.virtualTime = true;
    options.width = width;
    options.height = height;
    auto made = SdlPlatform::create(std::move(options));
    if (!made) {
        error = made.error();
        return nullptr;
    }
    return std::move(*made);
}

// A left-button press or release, or a motion with the button held, at a canvas point.
inline SDL_Event mouseEvent(const SdlPlatform& platform, Uint32 type, Vec2 canvasPoint) {
    const Vec2 px = platform.canvasToPixel(canvasPoint);
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.x = static_cast<Sint32>(px.x);
        e.motion.y = static_cast<Sint32>(px.y);
        e.motion.state = SDL_BUTTON_LMASK;
    } else {
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = static_cast<Sint32>(px.x);
        e.button.y = static_cast<Sint32>(px.y);
    }
    return e;
}

// A press and a release at a canvas point, pushed into SDL's queue and handled.
inline void pushClick(SdlPlatform& platform, Vec2 canvasPoint) {
    const Vec2 px = platform.canvasToPixel(canvasPoint);
    for (Uint32 type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        SDL_Event e{};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = static_cast<Sint32>(px.x);
        e.button.y = static_cast<Sint32>(px.y);
        SDL_PushEvent(&e);
    }
    platform.pumpEvents();
}

}  // namespace kl
