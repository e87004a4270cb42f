#pragma once
// A vertical list in a fixed window. The rows, children of a content object, stand one
// under the other at a fixed pitch, and only the rows that lie wholly inside the window
// are shown, so a list of any length costs one window of rows to draw and to hit-test.
// Wheel and drag move the list (see ScrollInput).

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/screen_object.h"
#include "platform/vec3.h"

namespace kl {

class Scene;

class ScrollView final : public Behaviour {
  public:
    // `viewport` is the window (its size is the visible area) and carries this view;
    // `content`, a child of it, holds the rows. Row tops are `pitch` apart.
    ScrollView(ScreenObject& viewport, ScreenObject& content, float rowHeight, float spacing);

    ScreenObject& viewport() const { return viewport_; }
    ScreenObject& content() const { return *content_; }

    // Empties the list at once: the content object goes (hidden at once, removed at the
    // end of the frame step, however many rows it holds) and an empty one of the same name
    // and size takes its place, which this returns.
    ScreenObject& clear(Scene& scene);

    // Places every row and shows those in the window; call after adding rows.
    void refresh();

    // Moves the list by `dy` design units (positive: later rows come into view), within
    // the list's ends.
    void scrollBy(float dy);
    void scrollTo(float offset);
    float offset() const { return offset_; }
    float maxOffset() const;

    // The first row shown and one past the last.
    std::size_t firstShown() const { return first_; }
    std::size_t endShown() const { return end_; }

    // Distance between the tops of two rows.
    float pitch() const { return rowHeight_ + spacing_; }

    // Whether a canvas point lies in the window.
    bool contains(Vec2 canvasPoint) const;

    // Called after the list moved by a scroll (not by refresh), so the owner can add rows
    // before the end comes into view.
    std::function<void()> onScrolled;

  private:
    void showWindow();

    ScreenObject& viewport_;
    ScreenObject* content_;
    float rowHeight_;
    float spacing_;
    float offset_ = 0.0f;
    std::size_t first_ = 0;
    std::size_t end_ = 0;
};

// The scroll view under a canvas point (the topmost shown one), or nullptr.
ScrollView* scrollViewAt(const Scene& scene, Vec2 canvasPoint);

// Turns pointer input into scrolling: the wheel over a list, and a press that moves far
// enough to be a drag. A drag is not a click: the backend asks `release` whether to click.
class ScrollInput {
  public:
    // Wheel notches over the point (positive: towards the top of the list). Returns
    // whether a list took them.
    bool wheel(const Scene& scene, Vec2 canvasPoint, float notches);
    void press(const Scene& scene, Vec2 canvasPoint);
    // The pointer moved while pressed; returns whether the press is now a drag.
    bool move(const Scene& scene, Vec2 canvasPoint);
    // The press ended; returns whether it was a drag (and so is no click).
    bool release();

    // Design units a press must move before it becomes a drag; rows per wheel notch.
    static constexpr float kDragThreshold = 12.0f;
    static constexpr float kRowsPerNotch = 3.0f;

  private:
    // The list pressed on, if it still exists.
    ScrollView* pressed(const Scene& scene) const;

    ScrollView* target_ = nullptr;  // dereferenced only once found in the scene again
    Vec2 start_;
    Vec2 last_;
    bool dragging_ = false;
};

}  // namespace kl
