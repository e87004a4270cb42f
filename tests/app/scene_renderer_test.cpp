// The SDL scene renderer's shortcuts keep the picture: a frame clears the viewport unless its
// first draw is an opaque rectangle over all of it, and a piece composed into one texture
// still fades and tints as a whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>

#include "platform/sdl/sdl_platform.h"
#include "tests/app/offscreen_platform.h"

using namespace kl;

namespace {

const char* kWhiteCover = R"({"name": "White", "pos": [540, 960], "size": [1080, 1920],
  "image": {"color": "#FFFFFF"}})";

// The largest gap in one colour channel, with alpha ignored. The channels are promoted to int
// before the subtraction, so a negative gap does not wrap round.
int difference(SDL_Color a, SDL_Color b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

class SceneRendererPicture : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        platform = makeOffscreenPlatform(540, 960, error);
        ASSERT_NE(platform, nullptr) << error;
    }
    // Replaces whatever is shown by an instance of `json` and draws it.
    ScreenObject* show(const std::string& json) {
        for (const auto& root : platform->scene.roots()) {
            platform->scene.destroy(*root);
        }
        // Finishes the removal outside the loop, which is still walking roots(), and before the
        // new instance exists, so the next frame shows that instance alone.
        platform->scene.flushDestroyed();
        // A new template name for each call (T1, T2 and so on), so the same JSON can be shown
        // twice in one test without a clash.
        const std::string name = "T" + std::to_string(++count);
        EXPECT_TRUE(platform->templates.add(name, json).has_value());
        ScreenObject* o = platform->scene.instantiate(name);
        platform->render();
        return o;
    }
    SDL_Color pixel(int x, int y) const { return platform->pixel(x, y).value_or(SDL_Color{}); }

    std::unique_ptr<SdlPlatform> platform;
    int count = 0;
};

struct CoverCase {
    const char* name;
    const char* json;
    // Both colours are what the frame must show after a white one. A channel may be off by 2,
    // which leaves room for rounding in the blend.
    SDL_Color corner;  // pixel (1, 1)
    SDL_Color centre;
};

// GoogleTest finds this by its name and prints the case's name in a failure instead of the
// struct's raw bytes.
void PrintTo(const CoverCase& c, std::ostream* os) {
    *os << c.name;
}

class FirstDraw : public SceneRendererPicture, public ::testing::WithParamInterface<CoverCase> {};

TEST_P(FirstDraw, LeavesNothingOfTheFrameBefore) {
    const CoverCase& c = GetParam();
    // White goes first because a skipped clear would then show. The half-transparent red gives
    // (128, 0, 0) over black, but would give about (255, 127, 127) over leftover white.
    show(kWhiteCover);
    show(c.json);
    EXPECT_LE(difference(pixel(1, 1), c.corner), 2);
    EXPECT_LE(difference(pixel(270, 480), c.centre), 2);
}

// The canvas is drawn at half scale, 1080 by 1920 units on 540 by 960 pixels. A radius of 200 is
// thus 100 pixels and leaves pixel (1, 1) outside the curve, while the 540 by 960 rectangle covers
// only x 135 to 405 and y 240 to 720. Both need the clear to make their corner black.
INSTANTIATE_TEST_SUITE_P(
    Backgrounds, FirstDraw,
    ::testing::Values(
        CoverCase{
            "opaque_cover",
            R"({"name": "N", "pos": [540, 960], "size": [1080, 1920], "image": {"color": "#FF0000"}})",
            {255, 0, 0, 255},
            {255, 0, 0, 255}},
        CoverCase{
            "translucent_cover",
            R"({"name": "N", "pos": [540, 960], "size": [1080, 1920], "image": {"color": "#FF000080"}})",
            {128, 0, 0, 255},
            {128, 0, 0, 255}},
        CoverCase{"rounded_cover",
                  R"({"name": "N", "pos": [540, 960], "size": [1080, 1920],
                      "image": {"color": "#FF0000", "radius": 200}})",
                  {0, 0, 0, 255},
                  {255, 0, 0, 255}},
        CoverCase{
            "smaller_than_the_picture",
            R"({"name": "N", "pos": [540, 960], "size": [540, 960], "image": {"color": "#FF0000"}})",
            {0, 0, 0, 255},
            {255, 0, 0, 255}},
        CoverCase{
            "under_a_label",
            R"({"name": "N", "pos": [540, 960], "size": [1080, 1920], "label": {"text": "", "size": 40},
                      "children": [{"name": "C", "size": [1080, 1920], "image": {"color": "#FF0000"}}]})",
            {255, 0, 0, 255},
            {255, 0, 0, 255}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SceneRendererPicture, APieceFadesAsAWhole) {
    const std::string json = R"({"name": "N", "pos": [540, 960], "size": [1080, 1920],
      "image": {"color": "#808080"}, "children": [
      {"name": "P", "size": [400, 400], "image": {"picture": "piece/black/rook"}}]})";
    show(json);
    // The piece pixel that differs most from the square: the rook's dark body.
    int bestX = 0, bestY = 0, best = -1;
    // The piece's 400 units are 200 pixels around the centre (270, 480), which gives x 170 to 370
    // and y 380 to 580. Every second pixel is enough to find a large dark area.
    for (int y = 380; y < 580; y += 2) {
        for (int x = 170; x < 370; x += 2) {
            if (const int d = difference(pixel(x, y), {128, 128, 128, 255}); d > best) {
                best = d, bestX = x, bestY = y;
            }
        }
    }
    // Without a clear contrast the fade below could pass on a pixel the piece hardly touches.
    ASSERT_GT(best, 60);
    const SDL_Color full = pixel(bestX, bestY);

    // show has already drawn the piece at full strength, so the new alpha needs a second render
    // before the pixel is read.
    show(json)->findChild("P")->alpha = 0.5f;
    platform->scene.markChanged();
    platform->render();
    const SDL_Color half = pixel(bestX, bestY);
    // Halfway between piece and square: a body of 40 over 128 gives 84. Were layers faded one by
    // one, a layer of 200 under that body would shine through and give 20 + 50 + 32 = 102, outside
    // the tolerance of 3.
    EXPECT_LE(std::abs(half.r - (full.r + 128) / 2), 3);
    EXPECT_LE(std::abs(half.b - (full.b + 128) / 2), 3);

    show(R"({"name": "N", "pos": [540, 960], "size": [1080, 1920], "image": {"color": "#808080"},
      "children": [{"name": "C", "size": [400, 400], "image": {"picture": "piece/black/dragon"}}]})");
    EXPECT_LE(difference(pixel(bestX, bestY), {128, 128, 128, 255}), 1) << "no such piece";
}

}  // namespace
