#pragma once

namespace kl {
// The display's size and the main camera's viewport, a rectangle in fractions of the
// display: x and y of its lower-left corner, width and height.

struct Viewport {
    float x = 0.0f;
    float y = 0.0f;
    float width = 1.0f;
    float height = 1.0f;
};

class Display {
  public:
    virtual ~Display() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual Viewport viewport() const = 0;
    virtual void setViewport(const Viewport& viewport) = 0;
};

}  // namespace kl
