/*
 * Checks slideStep, which moves a position part of the way to a flat target and reports whether
 * the slide has ended. A step that lands on the target still reports false; the next one, starting
 * there, reports true.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "rules/piece_slide.h"

using namespace kl;

namespace {

TEST(SlideStep, CoversTwentyFourPercentAtTwoHundredthsOfASecond) {
    const SlideStep step = slideStep({0.0f, 100.0f, 5.0f}, {100.0f, 0.0f}, 0.02f);
    EXPECT_FALSE(step.ended);
    EXPECT_FLOAT_EQ(step.position.x, 24.0f);
    EXPECT_FLOAT_EQ(step.position.y, 76.0f);
    EXPECT_EQ(step.position.z, 0.0f);
}

TEST(SlideStep, LongStepsReachTheTargetAndTheNextStepEnds) {
    const SlideStep step = slideStep({10.0f, 20.0f, 1.0f}, {300.0f, 400.0f}, 0.1f);
    EXPECT_FALSE(step.ended);
    EXPECT_EQ(step.position, (Vec3{300.0f, 400.0f, 0.0f}));
    const SlideStep next = slideStep(step.position, {300.0f, 400.0f}, 0.1f);
    EXPECT_TRUE(next.ended);
    EXPECT_EQ(next.position, step.position);
}

TEST(SlideStep, EndsOnlyOnExactEquality) {
    // z plays no part in the end test.
    EXPECT_TRUE(slideStep({7.0f, 8.0f, 3.0f}, {7.0f, 8.0f}, 0.02f).ended);
    // The closest float above 8, so any tolerance in the end test would show here.
    const float near = std::nextafter(8.0f, 9.0f);
    const SlideStep step = slideStep({7.0f, near, 3.0f}, {7.0f, 8.0f}, 0.02f);
    EXPECT_FALSE(step.ended);
    EXPECT_EQ(step.position.z, 0.0f);
}

// A negative length counts as no progress rather than a move away from the target, yet z is still
// set to 0.
TEST(SlideStep, NegativeStepLengthMovesNothing) {
    const SlideStep step = slideStep({1.0f, 2.0f, 3.0f}, {9.0f, 9.0f}, -0.5f);
    EXPECT_FALSE(step.ended);
    EXPECT_EQ(step.position, (Vec3{1.0f, 2.0f, 0.0f}));
}

}  // namespace
