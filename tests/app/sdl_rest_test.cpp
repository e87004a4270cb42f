// A window nobody touches rests: over a simulated minute a resting screen asks for no frame
// and the loop does not wake, while a running animation, a slide, a blinking caret or a
// once-a-second label draw exactly what they change.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/controller.h"
#include "platform/sdl/sdl_platform.h"
#include "tests/app/offscreen_platform.h"

using namespace kl;

namespace {

struct Activity {
    int wakes = 0;
    std::uint64_t frames = 0;
};

// The window's own loop on the virtual clock: sleep until the platform's next wake-up, run
// what is due, draw if needed.
Activity runFor(SdlPlatform& platform, double seconds) {
    const double end = platform.clock().now() + seconds;
    const std::uint64_t framesBefore = platform.framesDrawn();
    Activity a;
    while (a.wakes < 100000) {
        const std::optional<double> next = platform.nextWake();
        if (!next || *next > end) {
            break;
        }
        platform.advance(std::max(0.0, *next - platform.clock().now()));
        platform.renderIfChanged();
        ++a.wakes;
    }
    platform.advance(end - platform.clock().now());
    platform.renderIfChanged();
    a.frames = platform.framesDrawn() - framesBefore;
    return a;
}

// A screen's controller that moves nothing on its fixed steps unless told to, as a piece
// slide does between moves.
class Stepper final : public Controller {
  public:
    explicit Stepper(Services services) : Controller(services) {
        timers_.onFixedStep([this](double dt) { step(dt); });
        tick = timers_.define([this] {
            ++ticks;
            if (label != nullptr && label->label) {
                label->label->text = std::to_string(ticks);
                services_.scene.markChanged();
            }
        });
    }
    void step(double dt) {
        ++steps;
        if (sliding == nullptr) {
            return;
        }
        Vec3 p = sliding->position();
        p.x = std::min(target, p.x + static_cast<float>(dt) * 1000.0f);
        sliding->setPosition(p);
        if (p.x >= target) {
            sliding = nullptr;
        }
    }
    ScreenObject* sliding = nullptr;
    float target = 0.0f;
    ScreenObject* label = nullptr;
    TimerHandle tick;
    int steps = 0;
    int ticks = 0;
};

class SdlRest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        platform = makeOffscreenPlatform(540, 960, error);
        ASSERT_NE(platform, nullptr) << error;
    }
    ScreenObject* open(const char* templateName) {
        ScreenObject* screen = platform->scene.instantiate(templateName);
        EXPECT_NE(screen, nullptr) << platform->templates.lastError();
        stepper = &screen->addBehaviour<Stepper>(platform->services());
        // Pop-ups reach their resting state first.
        runFor(*platform, 2.0);
        return screen;
    }
    std::unique_ptr<SdlPlatform> platform;
    Stepper* stepper = nullptr;
};

TEST_F(SdlRest, RestingScreensAskForNoFrameOverAMinute) {
    for (const char* screen : {"GameCanvas", "LoginCanvas", "MenuCanvas"}) {
        SCOPED_TRACE(screen);
        open(screen);
        const int stepsBefore = stepper->steps;
        const Activity a = runFor(*platform, 60.0);
        EXPECT_EQ(a.frames, 0u);
        EXPECT_EQ(a.wakes, 0);
        EXPECT_EQ(stepper->steps, stepsBefore);
        EXPECT_TRUE(platform->loop.resting());
        platform->scene.destroy(*platform->scene.roots().back());
        runFor(*platform, 0.1);
    }
}

TEST_F(SdlRest, ARunningAnimationDrawsEveryStepAndRestsWhenItEnds) {
    ScreenObject* canvas = open("GameCanvas");
    ScreenObject* reminder = canvas->findDescendant("DoneReminderAnim");
    ASSERT_NE(reminder, nullptr);
    reminder->animator->play("DoneReminder");  // a pulse that loops
    const Activity pulsing = runFor(*platform, 5.0);
    EXPECT_GE(pulsing.frames, 5u * 45u);  // one a fixed step (0.02 s)
    EXPECT_LE(pulsing.frames, 5u * 51u);

    reminder->animator->play("Idle");  // the resting state: nothing moves
    runFor(*platform, 1.0);
    const Activity idle = runFor(*platform, 60.0);
    EXPECT_EQ(idle.frames, 0u);
    EXPECT_EQ(idle.wakes, 0);
}

TEST_F(SdlRest, AnAnimationThatHoldsAValueForAWhileRunsOnAfterTheHold) {
    ASSERT_TRUE(platform->templates.add("Wave", R"({"name": "Wave", "pos": [540, 960],
        "size": [400, 400], "image": {"color": "#FFFFFF"},
        "animator": {"initial": "Wave", "states": {"Wave": {"duration": 2.0,
            "alpha": [[0, 1.0], [0.2, 0.5], [1.5, 0.5], [2.0, 1.0]]}}}})"));
    ScreenObject* wave = platform->scene.instantiate("Wave");
    const Activity holding = runFor(*platform, 1.0);
    EXPECT_FLOAT_EQ(wave->alpha, 0.5f);
    EXPECT_LE(holding.frames, 12u);  // the fall to 0.5; the hold draws nothing
    runFor(*platform, 1.5);
    EXPECT_FLOAT_EQ(wave->alpha, 1.0f);
    const Activity after = runFor(*platform, 60.0);
    EXPECT_EQ(after.frames, 0u);
    EXPECT_EQ(after.wakes, 0);
}

TEST_F(SdlRest, ASlideRunsToItsEndThenTheLoopRestsAgain) {
    ScreenObject* canvas = open("GameCanvas");
    ScreenObject* piece = canvas->findDescendant("TimerText");
    ASSERT_NE(piece, nullptr);
    // What starts a slide also changes the screen (a highlight, say).
    stepper->sliding = piece;
    stepper->target = piece->position().x + 500.0f;  // half a second at 1000 units a second
    platform->scene.markChanged();
    const Activity sliding = runFor(*platform, 1.0);
    EXPECT_EQ(piece->position().x, stepper->target);
    EXPECT_GE(sliding.frames, 24u);
    EXPECT_LE(sliding.frames, 30u);
    const Activity after = runFor(*platform, 60.0);
    EXPECT_EQ(after.frames, 0u);
    EXPECT_EQ(after.wakes, 0);
}

TEST_F(SdlRest, ACaretBlinksWithTwoFramesASecond) {
    ScreenObject* login = open("LoginCanvas");
    platform->scene.focusInput(login->findDescendant("LoginUsername"));
    runFor(*platform, 1.0);
    const Activity a = runFor(*platform, 60.0);
    EXPECT_GE(a.frames, 110u);  // a blink every 0.53 s
    EXPECT_LE(a.frames, 115u);
    EXPECT_LE(a.wakes, 115);
    EXPECT_LE(stepper->steps, 2);  // the caret is drawn, not stepped
}

TEST_F(SdlRest, AOnceASecondLabelDrawsOnceASecond) {
    ScreenObject* canvas = open("GameCanvas");
    stepper->label = canvas->findDescendant("TimerText");
    stepper->timers().invokeRepeating(stepper->tick, 0.0, 1.0);
    runFor(*platform, 0.5);
    const Activity a = runFor(*platform, 60.0);
    EXPECT_EQ(stepper->ticks, 61);
    EXPECT_EQ(a.frames, 60u);
    // Each tick wakes the loop, and one fixed step after it finds nothing moving.
    EXPECT_LE(a.wakes, 120);
}

}  // namespace
