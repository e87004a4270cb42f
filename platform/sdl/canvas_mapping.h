#pragma once
// Where the 1080 x 1920 design canvas lies on the output: the camera's viewport (fractions
// of the display, lower-left origin) turned into a pixel rectangle with a top-left origin,
// and the conversions between output pixels and canvas units. No SDL here, so the maths
// is tested on its own.

#include "platform/display.h"
#include "platform/vec3.h"

namespace kl {

struct PixelRect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

class CanvasMapping {
  public:
    static constexpr float kCanvasWidth = 1080.0f;
    static constexpr float kCanvasHeight = 1920.0f;

    CanvasMapping() = default;
    CanvasMapping(int outputWidth, int outputHeight, const Viewport& viewport);

    // The viewport in output pixels, y measured from the top.
    const PixelRect& viewportPixels() const { return rect_; }
    float scaleX() const { return sx_; }
    float scaleY() const { return sy_; }

    Vec2 toCanvas(float pixelX, float pixelY) const;
    float pixelX(float canvasX) const { return static_cast<float>(rect_.x) + canvasX * sx_; }
    float pixelY(float canvasY) const { return static_cast<float>(rect_.y) + canvasY * sy_; }
    // A canvas rectangle (centre and size) snapped to whole pixels, so that neighbouring
    // rectangles share their edges with neither gap nor overlap.
    PixelRect snap(Vec2 centre, Vec2 size) const;

  private:
    PixelRect rect_;
    float sx_ = 1.0f;
    float sy_ = 1.0f;
};

}  // namespace kl
