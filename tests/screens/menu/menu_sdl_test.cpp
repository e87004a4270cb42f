// The leaderboard in the SDL backend: the wheel and a drag scroll its rows, and only one
// window of rows is shown.

#include "platform/scroll_view.h"
#include "sdl_menu_fixture.h"

using namespace kl;

namespace {

class MenuInSdl : public SdlMenu {
  protected:
    // Coins equal the index, so player1999 ranks first and player0, whose menu this is, last.
    // Advancing by zero lets the leaderboard's read be answered without moving the clock, so the
    // rows exist before a test looks for them.
    void SetUp() override {
        std::vector<User> accounts;
        for (int i = 0; i < 2000; ++i) {
            accounts.push_back(account("player" + std::to_string(i), i));
        }
        open(accounts, "player0", 0);
        menu->onShowLeaderboardPanel();
        platform->advance(0.0);
        platform->render();
    }

    void mouse(Uint32 type, Vec2 canvasPoint) {
        platform->handleEvent(mouseEvent(*platform, type, canvasPoint));
    }
};

TEST_F(MenuInSdl, DragScrollsTheRowsAndButtonsStillClick) {
    ScrollView& view =
        *menu->canvas().findDescendant("LeaderboardScroll")->getBehaviour<ScrollView>();
    ASSERT_GE(view.content().childCount(), 50u) << "the first page";
    const Vec2 middle = centreOf(view.viewport());
    mouse(SDL_MOUSEBUTTONDOWN, middle);
    // Canvas y grows downwards, so this moves the pointer up and the list follows it to offset
    // 300. The tolerance of 3 allows for mouse events carrying whole pixels.
    mouse(SDL_MOUSEMOTION, {middle.x, middle.y - 300});
    mouse(SDL_MOUSEBUTTONUP, {middle.x, middle.y - 300});
    EXPECT_NEAR(view.offset(), 300.0f, 3.0f);
    EXPECT_GT(view.firstShown(), 0u);
    // endShown is one past the last shown row, so the difference is the number of rows on screen.
    EXPECT_LT(view.endShown() - view.firstShown(), 20u) << "one window of rows is shown";

    ScreenObject& close = *menu->canvas()
                               .findDescendant("MainLeaderBoardPanel")
                               ->findDescendant("LeaderboardCloseButton");
    mouse(SDL_MOUSEBUTTONDOWN, centreOf(close));
    mouse(SDL_MOUSEBUTTONUP, centreOf(close));
    EXPECT_FALSE(menu->canvas().findDescendant("MainLeaderBoardPanel")->activeSelf());
}

TEST_F(MenuInSdl, WheelOverTheListScrollsIt) {
    ScrollView& view =
        *menu->canvas().findDescendant("LeaderboardScroll")->getBehaviour<ScrollView>();
    const Vec2 px = platform->canvasToPixel(centreOf(view.viewport()));
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.mouseX = static_cast<Sint32>(px.x);
    e.wheel.mouseY = static_cast<Sint32>(px.y);
    // Negative y is a turn towards the user, which moves down the list: at three rows a notch, -2
    // gives an offset of six row pitches.
    e.wheel.y = -2;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    platform->handleEvent(e);
    platform->render();
    EXPECT_FLOAT_EQ(view.offset(), 2 * ScrollInput::kRowsPerNotch * view.pitch());
}

}  // namespace
