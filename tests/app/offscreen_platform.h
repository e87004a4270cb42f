#pragma once
// The SDL backend drawing offscreen on a virtual clock, with the real templates.

#include <memory>
#include <string>

#include "platform/sdl/sdl_platform.h"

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
