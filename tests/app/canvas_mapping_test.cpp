/*
 * Checks the mapping between the 1080 x 1920 canvas and window pixels, both ways, for viewports
 * that fill the window or leave bars. Cases compare the viewport's pixel box, then send points out
 * and back.
 */
#include <gtest/gtest.h>

#include "tests/support/named_case.h"

#include "platform/sdl/canvas_mapping.h"

using namespace kl;

namespace {

using test_support::PrintTo;

struct MappingCase {
    const char* name;
    int width;
    int height;
    Viewport viewport;
    PixelRect expected;
};

class CanvasMappingCases : public ::testing::TestWithParam<MappingCase> {};

// The viewport's y is its lower edge, measured upwards; pixel rows count from the top.
TEST_P(CanvasMappingCases, PlacesTheCanvasAndMapsPointsBothWays) {
    const MappingCase& c = GetParam();
    const CanvasMapping m(c.width, c.height, c.viewport);
    EXPECT_EQ(m.viewportPixels(), c.expected);
    // Corners, the centre and one point off both middle lines, where a swapped or flipped axis
    // would show.
    for (Vec2 p : {Vec2{0, 0}, Vec2{540, 960}, Vec2{1080, 1920}, Vec2{123, 1700}}) {
        const Vec2 back = m.toCanvas(m.pixelX(p.x), m.pixelY(p.y));
        EXPECT_NEAR(back.x, p.x, 1e-3);
        EXPECT_NEAR(back.y, p.y, 1e-3);
    }
}

// With bars above and below, 0.089744 * 2340 is 210 pixels under the viewport and its height is
// 1920, so its top row is 2340 - 210 - 1920 = 210.
INSTANTIATE_TEST_SUITE_P(
    Viewports, CanvasMappingCases,
    ::testing::Values(
        MappingCase{"whole", 1080, 1920, {0, 0, 1, 1}, {0, 0, 1080, 1920}},
        MappingCase{
            "bars_above_below", 1080, 2340, {0, 0.089744f, 1, 0.820513f}, {0, 210, 1080, 1920}},
        MappingCase{"bars_left_right", 1536, 2048, {0.125f, 0, 0.75f, 1}, {192, 0, 1152, 2048}},
        // Not centred: only the lower-left origin tells where it goes.
        MappingCase{"lower_left_quarter", 1000, 1000, {0, 0, 0.5f, 0.25f}, {0, 750, 500, 250}}),
    [](const ::testing::TestParamInfo<MappingCase>& info) { return std::string(info.param.name); });

TEST(CanvasMapping, NeighbouringSquaresShareEdgesAtAnyScale) {
    // At this width a 128-unit square is about 86.6 pixels, so rounding each width separately
    // would leave gaps or overlaps.
    const CanvasMapping m(731, 1300, {0, 0, 1, 1});
    for (int i = 0; i < 8; ++i) {
        const PixelRect a = m.snap({28.0f + 128 * i + 64, 600}, {128, 128});
        const PixelRect b = m.snap({28.0f + 128 * (i + 1) + 64, 600}, {128, 128});
        EXPECT_EQ(a.x + a.w, b.x) << i;
    }
}

}  // namespace
