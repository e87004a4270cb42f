#pragma once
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
