/*
 * Eases a point towards its target, slowing as the gap shrinks.
 */
#include "rules/piece_slide.h"

#include <algorithm>

namespace kl {

SlideStep slideStep(Vec3 position, Vec2 target, float stepSeconds) {
    if (position.x == target.x && position.y == target.y) {
        return {true, position};
    }
    // A 0.02 s step covers 0.24 of the remaining gap.
    const float f = std::clamp(stepSeconds * 12.0f, 0.0f, 1.0f);
    return {false, Vec3{position.x + (target.x - position.x) * f,
                        position.y + (target.y - position.y) * f, 0.0f}};
}

}  // namespace kl
