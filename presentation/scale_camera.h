#pragma once
// Fits the camera's picture, laid out for a 9:16 portrait display, to the display it runs
// on: the 9:16 shape is kept and the rest of the display shows bars, above and below on a
// narrower display, left and right on a wider one.

#include "platform/display.h"
#include "platform/screen_object.h"

namespace kl {

class ScaleCamera : public Behaviour {
  public:
    static constexpr float kTargetAspect = 0.5625f;  // 9 / 16

    // Sets the display's camera viewport, once: a later change of the display's size
    // keeps this result.
    explicit ScaleCamera(Display& display);

    // The viewport for a display of `width` x `height` pixels.
    static Viewport fit(int width, int height);
};

}  // namespace kl
