#pragma once
// One fixed time step of a piece's slide to its target square.

#include "platform/vec3.h"

namespace kl {

struct SlideStep {
    bool ended = false;  // the piece stood exactly on the target; position unchanged
    Vec3 position;
};

// Ends when x and y equal the target's exactly. Otherwise covers the fraction
// clamp(stepSeconds * 12, 0, 1) of the remaining distance and sets z to 0.
SlideStep slideStep(Vec3 position, Vec2 target, float stepSeconds);

}  // namespace kl
