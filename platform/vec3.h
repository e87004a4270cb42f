#pragma once

namespace kl {
// Positions and scales of screen objects, in design units of the 1080 x 1920 portrait
// canvas (origin at the top-left corner, y growing downwards).

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    friend bool operator==(const Vec3&, const Vec3&) = default;
};

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

}  // namespace kl
