// A real window (SDL's offscreen video driver: no display needed): where a second window
// opens, full screen on F11 and Alt+Enter with the 9:16 picture still letterboxed, and a
// window that draws at its full pixel density.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/sdl/sdl_platform.h"
#include "presentation/scale_camera.h"
#include "tests/support/scratch_directory.h"

using namespace kl;

namespace {

TEST(WindowPlacement, SlotsStandBesideTheCentredWindowThenCascade) {
    const SDL_Rect wide{0, 0, 1920, 1040};
    struct Case {
        int slot;
        SDL_Point at;
    };
    // 500-wide windows: the centred one at 710, one whole window fits on each side; the
    // cascade stops at the display's bottom edge.
    for (const Case& c : {Case{0, {710, 70}}, Case{1, {1226, 70}}, Case{2, {194, 70}},
                          Case{3, {750, 110}}, Case{4, {790, 140}}}) {
        const SDL_Point at = windowPosition(c.slot, wide, 500, 900);
        EXPECT_EQ(at.x, c.at.x) << c.slot;
        EXPECT_EQ(at.y, c.at.y) << c.slot;
    }
    // A display with room for one window only: the second cascades at once, and a far slot
    // stays on the display.
    const SDL_Rect narrow{100, 0, 600, 1000};
    EXPECT_EQ(windowPosition(1, narrow, 500, 900).x, 190);
    EXPECT_EQ(windowPosition(40, narrow, 500, 900).x, 200);
    EXPECT_EQ(windowPosition(40, narrow, 500, 900).y, 100);
}

TEST(WindowSlot, EachOpenWindowHoldsTheFirstFreeSlotUntilItGoes) {
    const kl::testing::ScratchDirectory scratch{"window-slot"};
    const std::string dir = scratch.path().string();
    std::optional<WindowSlot> first = WindowSlot::claim(dir);
    const WindowSlot second = WindowSlot::claim(dir);
    EXPECT_EQ(first->index(), 0);
    EXPECT_EQ(second.index(), 1);
    first.reset();  // the first window closed (or its process died)
    EXPECT_EQ(WindowSlot::claim(dir).index(), 0);
    EXPECT_EQ(WindowSlot::claim(dir + "/no/such/folder").index(), 0);
}

struct DesktopWindow : ::testing::Test {
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        SdlOptions options;
        options.templatesDirectory = KL_ASSETS_DIR "/templates";
        options.virtualTime = true;
        options.width = 450;
        options.height = 800;
        options.windowSlotDirectory = scratch.path().string();
        held = WindowSlot::claim(options.windowSlotDirectory);  // another window is open
        auto made = SdlPlatform::create(std::move(options));
        ASSERT_TRUE(made.has_value()) << made.error();
        platform = std::move(*made);
        SdlPlatform* p = platform.get();
        platform->onResize = [p] {
            p->display.setViewport(ScaleCamera::fit(p->display.width(), p->display.height()));
        };
        platform->onResize();
    }
    void TearDown() override { unsetenv("SDL_VIDEODRIVER"); }
    void key(SDL_Keycode code, Uint16 mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = code;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
        platform->pumpEvents();
    }
    SDL_Window* window() const { return SDL_GetWindowFromID(1); }

    kl::testing::ScratchDirectory scratch{"desktop-window"};
    std::optional<WindowSlot> held;
    std::unique_ptr<SdlPlatform> platform;
};

TEST_F(DesktopWindow, ASecondWindowOpensBesideTheFirstAndIsHighDpiAware) {
    EXPECT_EQ(platform->windowSlot(), 1);
    ASSERT_NE(window(), nullptr);
    SDL_Rect usable{};
    SDL_GetDisplayUsableBounds(0, &usable);
    const SDL_Point expected = windowPosition(1, usable, 450, 800);
    int x = 0, y = 0;
    SDL_GetWindowPosition(window(), &x, &y);
    EXPECT_EQ(x, expected.x);
    EXPECT_EQ(y, expected.y);
    EXPECT_NE(SDL_GetWindowFlags(window()) & SDL_WINDOW_ALLOW_HIGHDPI, 0u);
    // The scene is laid out for the drawable's pixels, not the window's points.
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(platform->sdlRenderer(), &w, &h);
    EXPECT_EQ(platform->display.width(), w);
    EXPECT_EQ(platform->display.height(), h);
}

TEST_F(DesktopWindow, F11AndAltEnterSwitchFullScreenAndThePictureStaysNineBySixteen) {
    struct Case {
        SDL_Keycode code;
        Uint16 mod;
    };
    for (const Case& c : {Case{SDLK_F11, KMOD_NONE}, Case{SDLK_RETURN, KMOD_LALT}}) {
        key(c.code, c.mod);
        ASSERT_TRUE(platform->fullScreen()) << c.code;
        const int w = platform->display.width(), h = platform->display.height();
        const Viewport v = platform->display.viewport();
        EXPECT_NEAR(v.width * static_cast<float>(w) / (v.height * static_cast<float>(h)),
                    9.0f / 16.0f, 0.01f);
        key(c.code, c.mod);
        EXPECT_FALSE(platform->fullScreen()) << c.code;
        EXPECT_EQ(platform->display.width(), 450);
        EXPECT_EQ(platform->display.height(), 800);
    }
    key(SDLK_RETURN);  // Enter alone is no shortcut
    EXPECT_FALSE(platform->fullScreen());
}

}  // namespace
