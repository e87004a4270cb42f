// What a player sees of the match screen, read back from the drawn picture: the board
// fitted into displays of three shapes, and a move made with the mouse through SDL's own
// event queue.

#include <gtest/gtest.h>

#include "tests/support/named_case.h"

#include <cstdlib>

#include "app/screens.h"
#include "platform/sdl/sdl_platform.h"
#include "screens/match/match_controller.h"
#include "session/session_state.h"
#include "tests/app/offscreen_platform.h"

using namespace kl;

namespace {

using test_support::PrintTo;

struct DisplayCase {
    const char* name;
    int width;
    int height;
    // A pixel that lies in a bar (none at 9:16) and one just inside the picture.
    int barX, barY;
    int insideX, insideY;
};

bool near(SDL_Color c, Color want, int tolerance = 6) {
    return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
           std::abs(c.b - want.b) <= tolerance;
}

int luminance(SDL_Color c) {
    return (c.r * 3 + c.g * 6 + c.b) / 10;
}

class MatchPicture : public ::testing::TestWithParam<DisplayCase> {
  protected:
    void SetUp() override {
        std::string error;
        platform = makeOffscreenPlatform(GetParam().width, GetParam().height, error);
        ASSERT_NE(platform, nullptr) << error;
        addMainCamera(platform->services());
        game = showMatchPreview(platform->services(), keep);
        ASSERT_NE(game, nullptr) << platform->templates.lastError();
        platform->advance(0.1);
        platform->render();
    }

    Vec2 squareCentre(int row, int column) const {
        const Vec3 p = game->view().widgets().markers[row][column]->position();
        return {p.x, p.y};
    }
    SDL_Color at(Vec2 canvasPoint) const {
        const Vec2 px = platform->canvasToPixel(canvasPoint);
        return platform->pixel(static_cast<int>(px.x), static_cast<int>(px.y))
            .value_or(SDL_Color{});
    }
    // Share of a square's inner pixels that do not show the square's own colour.
    double coveredShare(int row, int column) const {
        const Color square = *Color::fromHtml((row + column) % 2 == 0 ? "#E9EDF0" : "#7C98AB");
        const Vec2 c = squareCentre(row, column);
        int covered = 0, total = 0;
        for (float dy = -40; dy <= 40; dy += 4) {
            for (float dx = -40; dx <= 40; dx += 4, ++total) {
                if (!near(at({c.x + dx, c.y + dy}), square, 12)) {
                    ++covered;
                }
            }
        }
        return static_cast<double>(covered) / total;
    }
    // A press and a release at a canvas point, pushed into SDL's queue.
    void clickAt(Vec2 canvasPoint) { pushClick(*platform, canvasPoint); }

    std::shared_ptr<void> keep;  // outlives the platform: the match screen uses it
    std::unique_ptr<SdlPlatform> platform;
    MatchController* game = nullptr;
};

TEST_P(MatchPicture, BoardFillsThe916PictureAndBarsTheRest) {
    const DisplayCase& d = GetParam();
    if (d.barX >= 0) {
        // The bars are equal: the pixel mirrored through the centre lies in the other one.
        EXPECT_TRUE(near(platform->pixel(d.barX, d.barY).value(), {0, 0, 0, 255}, 0));
        EXPECT_TRUE(near(platform->pixel(d.width - 1 - d.barX, d.height - 1 - d.barY).value(),
                         {0, 0, 0, 255}, 0));
    }
    const SDL_Color inside = platform->pixel(d.insideX, d.insideY).value();
    EXPECT_TRUE(near(inside, *Color::fromHtml("#121821"), 2))
        << "background just inside the picture";

    // Empty squares show their own colours; a1-style corners alternate.
    EXPECT_TRUE(near(at(squareCentre(4, 2)), *Color::fromHtml("#E9EDF0"), 2));
    EXPECT_TRUE(near(at(squareCentre(4, 1)), *Color::fromHtml("#7C98AB"), 2));
    // Pieces are drawn: a white pawn shows a light body, a black rook a dark one.
    EXPECT_GT(coveredShare(7, 5), 0.15);
    EXPECT_GT(coveredShare(1, 1), 0.25);
    int dark = 0;
    const Vec2 rook = squareCentre(1, 1);
    for (float dy = -30; dy <= 30; dy += 3) {
        if (luminance(at({rook.x, rook.y + dy})) < 70) {
            ++dark;
        }
    }
    EXPECT_GT(dark, 8);
    EXPECT_EQ(coveredShare(5, 5), 0.0);
}

TEST_P(MatchPicture, ClickingAPawnShowsTwoMarkersAndClickingOneMovesIt) {
    const SDL_Color e3Before = at(squareCentre(6, 5));
    const SDL_Color e4Before = at(squareCentre(5, 5));
    const SDL_Color e5Before = at(squareCentre(4, 5));

    clickAt(squareCentre(7, 5));
    platform->advance(0.05);
    platform->render();
    // The two targets show a dot darker than the square; the square beyond shows none.
    EXPECT_LT(luminance(at(squareCentre(6, 5))), luminance(e3Before) - 20);
    EXPECT_LT(luminance(at(squareCentre(5, 5))), luminance(e4Before) - 20);
    EXPECT_TRUE(near(at(squareCentre(4, 5)), {e5Before.r, e5Before.g, e5Before.b, 255}, 0));

    clickAt(squareCentre(5, 5));
    platform->advance(2.0);
    platform->render();
    // The pawn stands on its new square; the old one is empty but for the highlight.
    EXPECT_GT(coveredShare(5, 5), 0.15);
    EXPECT_EQ(coveredShare(7, 5), 0.0);
    EXPECT_LT(luminance(at(squareCentre(6, 5))), luminance(e3Before) + 1);
    EXPECT_TRUE(near(at(squareCentre(6, 5)), {e3Before.r, e3Before.g, e3Before.b, 255}, 0))
        << "marker gone";
    // The highlight frames: the move's start square in gold, its end square in orange.
    const Vec2 from = squareCentre(7, 5), to = squareCentre(5, 5);
    const float edge =
        game->view().widgets().markers[7][5]->size.x / 2 - 3;  // inside the frame's bar
    EXPECT_TRUE(near(at({from.x, from.y - edge}), *Color::fromHtml("#FFD700"), 3));
    EXPECT_TRUE(near(at({from.x - edge, from.y}), *Color::fromHtml("#FFD700"), 3));
    EXPECT_TRUE(near(at({to.x, to.y + edge}), *Color::fromHtml("#FFA500"), 3));
    EXPECT_TRUE(near(at({to.x + edge, to.y}), *Color::fromHtml("#FFA500"), 3));
    // The Done button has come up.
    EXPECT_TRUE(game->view().widgets().finishRoundButton->activeSelf());
}

INSTANTIATE_TEST_SUITE_P(
    Displays, MatchPicture,
    ::testing::Values(DisplayCase{"exact_9_16", 1080, 1920, -1, -1, 2, 2},
                      // 1080 x 1920 picture between bars of 210 pixels above and below.
                      DisplayCase{"tall_bars_above_and_below", 1080, 2340, 540, 100, 540, 215},
                      // 1152 x 2048 picture between bars of 192 pixels left and right.
                      DisplayCase{"wide_bars_left_and_right", 1536, 2048, 100, 1024, 196, 1024}),
    [](const ::testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.name); });

}  // namespace
