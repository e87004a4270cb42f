#pragma once
// A display of a given size that keeps the viewport it is given; the owner resizes it.

#include "platform/display.h"

namespace kl {

class FixedDisplay final : public Display {
  public:
    FixedDisplay(int width, int height) : width_(width), height_(height) {}
    int width() const override { return width_; }
    int height() const override { return height_; }
    Viewport viewport() const override { return viewport_; }
    void setViewport(const Viewport& viewport) override { viewport_ = viewport; }
    void resize(int width, int height) {
        width_ = width;
        height_ = height;
    }

  private:
    int width_;
    int height_;
    Viewport viewport_;
};

}  // namespace kl
