// Every piece looks the same at every window size: a white piece is its outline over a
// white body, so at each size each white piece shows about as much white as it does in the
// largest picture (an outline drawn without its body shows almost none).

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "platform/sdl/sdl_platform.h"
#include "presentation/scale_camera.h"
#include "tests/app/offscreen_platform.h"

using namespace kl;

namespace {

struct Size {
    int width;
    int height;
};

// The white body's colour (the outline's ink and the squares differ from it).
bool isBody(SDL_Color c) {
    return std::abs(c.r - 252) <= 6 && std::abs(c.g - 250) <= 6 && std::abs(c.b - 244) <= 6;
}

// Per white piece (by name), the share of its square's pixels that show the white body.
std::map<std::string, double> whiteFill(Size size) {
    std::string error;
    auto platform = makeOffscreenPlatform(size.width, size.height, error);
    EXPECT_NE(platform, nullptr) << error;
    if (!platform) {
        return {};
    }
    platform->display.setViewport(ScaleCamera::fit(size.width, size.height));
    ScreenObject* canvas = platform->scene.instantiate("GameCanvas");
    EXPECT_NE(canvas, nullptr);
    platform->advance(1.0);
    platform->render();
    std::map<std::string, double> fill;
    for (const auto& piece : canvas->findDescendant("BoardP1Pieces")->children()) {
        const Vec3 c = piece->position();
        const Vec3 s = piece->worldScale();
        const Vec2 topLeft =
            platform->canvasToPixel({c.x - piece->size.x * s.x / 2, c.y - piece->size.y * s.y / 2});
        const Vec2 bottomRight =
            platform->canvasToPixel({c.x + piece->size.x * s.x / 2, c.y + piece->size.y * s.y / 2});
        int body = 0, all = 0;
        for (int y = static_cast<int>(topLeft.y); y < static_cast<int>(bottomRight.y); ++y) {
            for (int x = static_cast<int>(topLeft.x); x < static_cast<int>(bottomRight.x); ++x) {
                ++all;
                body += isBody(platform->pixel(x, y).value_or(SDL_Color{})) ? 1 : 0;
            }
        }
        fill[piece->name()] = all > 0 ? static_cast<double>(body) / all : 0.0;
    }
    return fill;
}

TEST(PieceFill, EveryWhitePieceHasItsWhiteBodyAtEverySize) {
    const std::map<std::string, double> reference = whiteFill({1080, 1920});
    ASSERT_EQ(reference.size(), 16u);
    for (const auto& [name, share] : reference) {
        EXPECT_GT(share, 0.08) << name << " at 1080x1920";
    }
    // The sizes people reported, then every 24 pixels of height from 640 to 1920 (9:16).
    std::vector<Size> sizes = {{360, 640}, {450, 800}, {489, 870}, {500, 889}, {540, 960}};
    for (int h = 640; h < 1920; h += 24) {
        sizes.push_back({h * 9 / 16, h});
    }
    for (Size size : sizes) {
        const std::map<std::string, double> fill = whiteFill(size);
        for (const auto& [name, share] : fill) {
            // Strokes are relatively thicker in a small picture, so a little less white shows;
            // an outline without its body shows almost none.
            EXPECT_GT(share, reference.at(name) * 0.5)
                << name << " at " << size.width << "x" << size.height << ": " << share
                << " of the square is white, against " << reference.at(name) << " at 1080x1920";
        }
    }
}

}  // namespace
