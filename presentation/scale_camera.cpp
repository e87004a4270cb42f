/*
 * Gives the display a centred viewport of the target aspect ratio, in fractions of its size.
 */
#include "presentation/scale_camera.h"

namespace kl {

ScaleCamera::ScaleCamera(Display& display) {
    display.setViewport(fit(display.width(), display.height()));
}

Viewport ScaleCamera::fit(int width, int height) {
    // Single precision throughout, as the aspect ratio has always been computed.
    const float a = static_cast<float>(width) / static_cast<float>(height);
    const float s = a / kTargetAspect;
    Viewport v;
    // Narrower than the target: full width, bars above and below. s = 0.8 gives height 0.8 and y
    // 0.1.
    if (s < 1.0f) {
        v.width = 1.0f;
        v.height = s;
        v.x = 0.0f;
        v.y = (1.0f - s) * 0.5f;
    } else {
        // Wider: s = 1.25 gives width 0.8 and x 0.1.
        const float inverse = 1.0f / s;
        v.width = inverse;
        v.height = 1.0f;
        v.x = (1.0f - inverse) * 0.5f;
        v.y = 0.0f;
    }
    return v;
}

}  // namespace kl
