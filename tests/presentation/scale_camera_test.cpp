/*
 * Checks that building a ScaleCamera over a FixedDisplay sets the display's viewport to the
 * largest centred 9:16 picture, in fractions of the display. A case first puts an odd viewport in
 * place, then builds the camera, compares the four numbers, and lastly swaps the display's sides
 * and expects the viewport's size to stay.
 */
#include <gtest/gtest.h>

#include "tests/support/named_case.h"

#include "platform/headless/fixed_display.h"
#include "presentation/scale_camera.h"

using namespace kl;

namespace {

using test_support::PrintTo;

struct FitCase {
    const char* name;
    int width;
    int height;
    Viewport expected;
};

class ScaleCameraFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(ScaleCameraFit, SetsTheWholeViewportOnceAtCreation) {
    const FitCase& c = GetParam();
    FixedDisplay display(c.width, c.height);
    // Whatever was there before does not survive.
    display.setViewport({0.3f, 0.4f, 0.2f, 0.1f});
    ScaleCamera camera(display);
    const Viewport v = display.viewport();
    EXPECT_NEAR(v.x, c.expected.x, 1e-6);
    EXPECT_NEAR(v.y, c.expected.y, 1e-6);
    EXPECT_NEAR(v.width, c.expected.width, 1e-6);
    EXPECT_NEAR(v.height, c.expected.height, 1e-6);
    // Bars of equal size on both sides, and the picture keeps 9:16.
    EXPECT_NEAR(v.x * 2 + v.width, 1.0, 1e-6);
    EXPECT_NEAR(v.y * 2 + v.height, 1.0, 1e-6);
    EXPECT_NEAR(v.width * c.width / (v.height * c.height), 0.5625, 1e-5);

    // Turning or resizing the display later keeps the first result.
    display.resize(c.height, c.width);
    EXPECT_EQ(display.viewport().width, v.width);
    EXPECT_EQ(display.viewport().height, v.height);
}

// For tall_phone, a width of 1080 needs 1080 * 16 / 9 = 1920 of the 2340 rows, so the height is
// 0.820513 and each bar 0.089744. tablet_3_4 is too wide instead: 2048 * 9 / 16 = 1152 of 1536
// columns gives 0.75, with bars of 0.125 at the sides.
INSTANTIATE_TEST_SUITE_P(
    Displays, ScaleCameraFit,
    ::testing::Values(FitCase{"exactly_9_16", 1080, 1920, {0.0f, 0.0f, 1.0f, 1.0f}},
                      FitCase{"smaller_9_16", 720, 1280, {0.0f, 0.0f, 1.0f, 1.0f}},
                      FitCase{"tall_phone", 1080, 2340, {0.0f, 0.089744f, 1.0f, 0.820513f}},
                      FitCase{"taller_phone", 1440, 3200, {0.0f, 0.1f, 1.0f, 0.8f}},
                      FitCase{"tablet_3_4", 1536, 2048, {0.125f, 0.0f, 0.75f, 1.0f}}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

}  // namespace
