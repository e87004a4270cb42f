#pragma once
// Pointer drags for the screens: a press on an object, the pointer's motion while it is
// held, and its release, delivered to the controller that handles drags for that object,
// so a screen can move things by hand (a piece dragged to a square). Both backends send
// their pointer through `PointerTracker`, so a test on the headless platform drives the
// same events a window does.
//
// Clicks are unchanged: a press and a release on the same object still click it, right
// after the release's event. A drag that ends on another object clicks nothing.

#include <functional>

#include "platform/scene.h"
#include "platform/screen_object.h"
#include "platform/vec3.h"

namespace kl {

struct PointerEvent {
    Vec2 point;                       // on the canvas
    ScreenObject* pressed = nullptr;  // the object the press went down on
    ScreenObject* over = nullptr;     // the click target under the point now, or nullptr
    // The pointer has moved at least kDragThreshold from where it was pressed (it stays
    // true once reached, even back over the start).
    bool dragging = false;
};

// A controller that handles drags: a Behaviour that also derives from this. It hears the
// presses on its own object and on every object below it (the nearest such controller
// above the pressed object hears them), from press to release.
class PointerListener {
  public:
    virtual ~PointerListener() = default;
    virtual void onPointerDown(const PointerEvent& /*event*/) {}
    virtual void onPointerMove(const PointerEvent& /*event*/) {}
    // The release. A click on `pressed` follows when `over == pressed`.
    virtual void onPointerUp(const PointerEvent& /*event*/) {}
    // The press ended without a release over the screens: a list took it as a scroll, an
    // ad came over it, or the pressed object was removed or hidden.
    virtual void onPointerCancel() {}
};

class PointerTracker {
  public:
    // Design units the pointer must move from the press before the press is a drag.
    static constexpr float kDragThreshold = 12.0f;

    explicit PointerTracker(Scene& scene) : scene_(scene) {}

    // Every press that reaches the screens (not one on an ad), with the click target under
    // it (nullptr over nothing), before any controller hears of it.
    std::function<void(const ScreenObject* target)> onPress;

    void press(Vec2 point) {
        cancel();
        pressed_ = scene_.hitTest(point);
        start_ = point;
        dragging_ = false;
        if (onPress) {
            onPress(pressed_);
        }
        deliver(point, &PointerListener::onPointerDown);
    }

    void move(Vec2 point) {
        if (pressed_ == nullptr) {
            return;
        }
        const float dx = point.x - start_.x, dy = point.y - start_.y;
        dragging_ = dragging_ || dx * dx + dy * dy >= kDragThreshold * kDragThreshold;
        deliver(point, &PointerListener::onPointerMove);
    }

    void release(Vec2 point) {
        if (pressed_ == nullptr) {
            return;
        }
        deliver(point, &PointerListener::onPointerUp);
        pressed_ = nullptr;
    }

    // Ends a press without a release (see onPointerCancel); nothing when none is held.
    void cancel() {
        if (pressed_ == nullptr) {
            return;
        }
        PointerListener* listener = listenerOf(pressed_);
        pressed_ = nullptr;
        if (listener != nullptr) {
            listener->onPointerCancel();
        }
    }

    // The object pressed on while the pointer is held (compare only: it may be gone).
    const ScreenObject* pressed() const { return pressed_; }
    bool dragging() const { return pressed_ != nullptr && dragging_; }

  private:
    void deliver(Vec2 point, void (PointerListener::*handler)(const PointerEvent&)) {
        PointerListener* listener = listenerOf(pressed_);
        if (listener == nullptr) {
            return;
        }
        const PointerEvent event{point, pressed_, scene_.hitTest(point), dragging_};
        (listener->*handler)(event);
    }

    // The nearest enabled listener at or above the object, found again for every event:
    // the object is dereferenced only once found shown in the scene.
    PointerListener* listenerOf(const ScreenObject* object) const {
        if (object == nullptr || !shownInScene(object)) {
            return nullptr;
        }
        for (const ScreenObject* o = object; o != nullptr; o = o->parent()) {
            for (const auto& behaviour : o->behaviours()) {
                if (auto* listener = dynamic_cast<PointerListener*>(behaviour.get());
                    listener != nullptr && behaviour->enabled) {
                    return listener;
                }
            }
        }
        return nullptr;
    }

    bool shownInScene(const ScreenObject* wanted) const {
        std::function<bool(const ScreenObject&)> holds = [&](const ScreenObject& o) {
            if (!o.activeSelf() || scene_.isPendingDestroy(o)) {
                return false;
            }
            if (&o == wanted) {
                return true;
            }
            for (const auto& child : o.children()) {
                if (holds(*child)) {
                    return true;
                }
            }
            return false;
        };
        for (const auto& root : scene_.roots()) {
            if (holds(*root)) {
                return true;
            }
        }
        return false;
    }

    Scene& scene_;
    ScreenObject* pressed_ = nullptr;
    Vec2 start_;
    bool dragging_ = false;
};

}  // namespace kl
