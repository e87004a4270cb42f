#pragma once
// Draws the house ads above the screens: the visible banners in their band, then the
// full-screen ad on top with its close button (dimmed until it answers). A picture becomes
// a texture the first time it is drawn and its decoded pixels are freed then.

#include <SDL.h>

#include <map>
#include <string>

#include "platform/sdl/canvas_mapping.h"
#include "platform/sdl/house_ads.h"
#include "platform/sdl/sdl_handles.h"
#include "platform/sdl/shape_cache.h"

namespace kl {

class AdOverlay {
  public:
    explicit AdOverlay(SDL_Renderer* renderer) : renderer_(renderer), shapes_(renderer) {}

    void draw(HouseAdService& ads, const CanvasMapping& mapping);

  private:
    SDL_Texture* texture(HouseAdService& ads, const std::string& picture);
    void drawPicture(HouseAdService& ads, const HouseAdService::Shown& shown,
                     const CanvasMapping& mapping);
    void drawCloseButton(bool answers, const CanvasMapping& mapping);

    SDL_Renderer* renderer_;
    ShapeCache shapes_;
    std::map<std::string, TexturePtr> textures_;
};

}  // namespace kl
