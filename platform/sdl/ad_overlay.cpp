/*
 * Paints ads through the SDL renderer, clipped to the canvas's viewport. Each picture gets its
 * texture from a map keyed by picture name, which is filled when decoded pixels arrive, and is
 * skipped while it has none. Canvas boxes become pixel rectangles through the mapping's snap, so
 * ads follow the same scaling as the canvas.
 */
#include "platform/sdl/ad_overlay.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kl {

namespace {
PixelRect snapped(const CanvasMapping& mapping, const CanvasBox& box) {
    return mapping.snap(box.centre, box.size);
}
}  // namespace

void AdOverlay::draw(HouseAdService& ads, const CanvasMapping& mapping) {
    const PixelRect& v = mapping.viewportPixels();
    const SDL_Rect clip{v.x, v.y, v.w, v.h};
    SDL_RenderSetClipRect(renderer_, &clip);
    for (const HouseAdService::Shown& banner : ads.banners()) {
        drawPicture(ads, banner, mapping);
    }
    if (const auto full = ads.fullScreen()) {
        // The black fill hides the banners and whatever the picture leaves uncovered. The close
        // button is drawn even while the picture has no texture yet.
        shapes_.fillRect(v, SDL_Color{0, 0, 0, 255});
        drawPicture(ads, *full, mapping);
        drawCloseButton(ads.closeAnswers(), mapping);
    }
    // Null lifts the clip, which would otherwise limit later drawing on this renderer.
    SDL_RenderSetClipRect(renderer_, nullptr);
}

SDL_Texture* AdOverlay::texture(HouseAdService& ads, const std::string& picture) {
    // Newly decoded pixels replace what is kept (a picture decoded twice by loads that ran
    // together costs one texture all the same).
    if (const auto pixels = ads.takePixels(picture)) {
        TexturePtr made(SDL_CreateTextureFromSurface(renderer_, pixels.get()));
        // If the texture cannot be made, an older one under the same name stays in use.
        if (made) {
            SDL_SetTextureBlendMode(made.get(), SDL_BLENDMODE_BLEND);
            SDL_SetTextureScaleMode(made.get(), SDL_ScaleModeLinear);
            textures_[picture] = std::move(made);
        }
    }
    const auto it = textures_.find(picture);
    return it == textures_.end() ? nullptr : it->second.get();
}

void AdOverlay::drawPicture(HouseAdService& ads, const HouseAdService::Shown& shown,
                            const CanvasMapping& mapping) {
    SDL_Texture* t = texture(ads, shown.picture);
    if (t == nullptr) {
        return;
    }
    const PixelRect r = snapped(mapping, shown.box);
    const SDL_Rect dst{r.x, r.y, r.w, r.h};
    SDL_RenderCopy(renderer_, t, nullptr, &dst);
}

void AdOverlay::drawCloseButton(bool answers, const CanvasMapping& mapping) {
    const PixelRect r = snapped(mapping, HouseAdService::closeButtonBox());
    const Uint8 alpha = answers ? 255 : 100;
    const int cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    // The shorter side keeps the disc round and inside its box when the two canvas scales differ.
    const int side = std::min(r.w, r.h);
    // The disc is a little more transparent than the ring: alpha 255 gives 216, and the dimmed 100
    // gives 85.
    shapes_.fillDisc(cx, cy, side, SDL_Color{18, 24, 33, static_cast<Uint8>(alpha * 0.85)});
    shapes_.ring(cx, cy, side, std::max(2, side / 20), SDL_Color{255, 255, 255, alpha});

    // The cross: two bars as triangles.
    const float arm = side * 0.2f, half = std::max(1.5f, side * 0.045f);
    const SDL_Color white{255, 255, 255, alpha};
    // Geometry without a texture follows the renderer's draw blend mode; without blending, the
    // cross would ignore its dimmed alpha.
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    // The sign picks the diagonal. (nx, ny) is perpendicular to it and `half` long, 0.7071 being 1
    // / sqrt(2): for sign 1 and half 4 it is about (-2.83, 2.83).
    for (const float sign : {1.0f, -1.0f}) {
        // The bar from (-arm, -sign*arm) to (arm, sign*arm), `half` thick on each side.
        const float nx = -sign * half * 0.7071f, ny = half * 0.7071f;
        const std::array<SDL_FPoint, 4> p{
            SDL_FPoint{cx - arm + nx, cy - sign * arm + ny},
            SDL_FPoint{cx - arm - nx, cy - sign * arm - ny},
            SDL_FPoint{cx + arm - nx, cy + sign * arm - ny},
            SDL_FPoint{cx + arm + nx, cy + sign * arm + ny},
        };
        std::array<SDL_Vertex, 4> vertices{};
        for (std::size_t i = 0; i < p.size(); ++i) {
            vertices[i] = SDL_Vertex{p[i], white, SDL_FPoint{0, 0}};
        }
        // The corners run round the bar, so the two triangles share the diagonal from 0 to 2.
        const std::array<int, 6> indices{0, 1, 2, 0, 2, 3};
        SDL_RenderGeometry(renderer_, nullptr, vertices.data(), 4, indices.data(), 6);
    }
}

}  // namespace kl
