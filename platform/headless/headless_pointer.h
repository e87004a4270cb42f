#pragma once
// A pointer for tests and bots on the headless platform: it presses, moves and releases
// at canvas points through the same tracker and click rule as a window's mouse, so a test
// can drive a drag (and see the click a press and release on one object make).

#include "platform/headless/headless_platform.h"
#include "platform/pointer_input.h"

namespace kl {

class HeadlessPointer {
  public:
    explicit HeadlessPointer(HeadlessPlatform& platform)
        : tracker(platform.scene), platform_(platform) {}

    // Its `onPress` hears every press, as a window's does.
    PointerTracker tracker;

    void press(Vec2 point) {
        tracker.press(point);
        platform_.settle();
    }
    void moveTo(Vec2 point) {
        tracker.move(point);
        platform_.settle();
    }
    // Returns whether the release clicked (it ended on the object pressed on).
    bool release(Vec2 point) {
        const ScreenObject* pressed = tracker.pressed();
        const bool same = pressed != nullptr && platform_.scene.hitTest(point) == pressed;
        tracker.release(point);
        return same ? platform_.clickAt(point) : (platform_.settle(), false);
    }
    // A press at `from`, `steps` moves along the straight line to `to`, and the release
    // there. Returns whether it clicked.
    bool drag(Vec2 from, Vec2 to, int steps = 4) {
        press(from);
        for (int i = 1; i <= steps; ++i) {
            const float f = static_cast<float>(i) / static_cast<float>(steps);
            moveTo({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
        }
        return release(to);
    }

  private:
    HeadlessPlatform& platform_;
};

}  // namespace kl
