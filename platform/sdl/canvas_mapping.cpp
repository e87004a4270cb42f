/*
 * Converts between canvas units and output pixels with one offset and one scale per axis, both
 * taken from the viewport's rounded pixel rectangle.
 */
#include "platform/sdl/canvas_mapping.h"

#include <cmath>

namespace kl {

CanvasMapping::CanvasMapping(int outputWidth, int outputHeight, const Viewport& viewport) {
    const float w = static_cast<float>(outputWidth);
    const float h = static_cast<float>(outputHeight);
    // The viewport's y is its lower edge; the output's rows count from the top.
    const int left = static_cast<int>(std::lround(viewport.x * w));
    const int right = static_cast<int>(std::lround((viewport.x + viewport.width) * w));
    // Flips the y axis: with y 0.1, height 0.8 and 1000 output rows, top is 100 and bottom 900.
    const int top = static_cast<int>(std::lround((1.0f - viewport.y - viewport.height) * h));
    const int bottom = static_cast<int>(std::lround((1.0f - viewport.y) * h));
    rect_ = {left, top, right - left, bottom - top};
    sx_ = static_cast<float>(rect_.w) / kCanvasWidth;
    sy_ = static_cast<float>(rect_.h) / kCanvasHeight;
}

Vec2 CanvasMapping::toCanvas(float pixelX, float pixelY) const {
    // An empty viewport has scale zero; the answer is then a point off the canvas instead of a
    // division by zero.
    if (sx_ <= 0.0f || sy_ <= 0.0f) {
        return {-1.0f, -1.0f};
    }
    return {(pixelX - static_cast<float>(rect_.x)) / sx_,
            (pixelY - static_cast<float>(rect_.y)) / sy_};
}

PixelRect CanvasMapping::snap(Vec2 centre, Vec2 size) const {
    // Edges are rounded, not sizes: at scale 0.5, boxes 0 to 101 and 101 to 202 both put their
    // common edge at 51, giving widths 51 and 50.
    const int left = static_cast<int>(std::lround(pixelX(centre.x - size.x / 2.0f)));
    const int right = static_cast<int>(std::lround(pixelX(centre.x + size.x / 2.0f)));
    const int top = static_cast<int>(std::lround(pixelY(centre.y - size.y / 2.0f)));
    const int bottom = static_cast<int>(std::lround(pixelY(centre.y + size.y / 2.0f)));
    return {left, top, right - left, bottom - top};
}

}  // namespace kl
