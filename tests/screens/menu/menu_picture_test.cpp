// What a person sees of the main menu, drawn offscreen: the leaderboard's rows inside its
// card, the tutorial, and the searching state. With KNIGHTLINE_SHOTS=DIR set, the pictures
// are also written there as PNG files.

#include <cstdlib>

#include "platform/scroll_view.h"
#include "sdl_menu_fixture.h"

using namespace kl;

namespace {

class MenuPicture : public SdlMenu {
  protected:
    void SetUp() override {
        const char* names[] = {"Magnus", "Judit", "Hikaru",  "Alireza", "Fabiano", "Ding",
                               "Ian",    "Anish", "Wesley",  "Levon",   "Maxime",  "Teimour",
                               "Vidit",  "Shakh", "Richard", "Sergey"};
        std::vector<User> accounts;
        int coins = 4800;
        for (const char* name : names) {
            accounts.push_back(account(name, coins));
            coins -= 310;
        }
        open(accounts, "Judit", 4490);
    }

    void shoot(const char* name) {
        platform->render();
        if (const char* dir = std::getenv("KNIGHTLINE_SHOTS")) {
            platform->savePng(std::string(dir) + "/" + name + ".png");
        }
    }
    // Some pixel of the canvas rectangle is light: text is drawn there.
    bool textIn(Vec2 from, Vec2 to) const {
        const Vec2 a = platform->canvasToPixel(from);
        const Vec2 b = platform->canvasToPixel(to);
        for (int y = static_cast<int>(a.y); y <= static_cast<int>(b.y); ++y) {
            for (int x = static_cast<int>(a.x); x <= static_cast<int>(b.x); ++x) {
                const auto p = platform->pixel(x, y);
                if (p && p->r > 200 && p->g > 200 && p->b > 200) {
                    return true;
                }
            }
        }
        return false;
    }
};

TEST_F(MenuPicture, LeaderboardRowsStayInsideTheirWindow) {
    menu->onShowLeaderboardPanel();
    platform->advance(0.0);
    shoot("menu-leaderboard");
    const ScrollView& view =
        *menu->canvas().findDescendant("LeaderboardScroll")->getBehaviour<ScrollView>();
    ASSERT_EQ(view.content().childCount(), 16u);
    const ScreenObject& first = *view.content().child(0);
    const ScreenObject& last = *view.content().child(view.endShown() - 1);
    const float top = view.viewport().position().y - view.viewport().size.y / 2;
    const float bottom = view.viewport().position().y + view.viewport().size.y / 2;
    EXPECT_GE(first.position().y - first.size.y / 2, top - 0.5f);
    EXPECT_LE(last.position().y + last.size.y / 2, bottom + 0.5f);
    EXPECT_FALSE(view.content().child(view.endShown())->activeSelf());
    // The first row's text is drawn where the row stands, and nothing below the window.
    const float x = first.position().x - 400;
    EXPECT_TRUE(textIn({x, first.position().y - 20}, {x + 60, first.position().y + 20}));
    EXPECT_FALSE(textIn({x, bottom + 2}, {x + 60, bottom + 30}));
}

TEST_F(MenuPicture, TutorialAndSearching) {
    menu->onTutorialPress();
    shoot("menu-tutorial");
    menu->onBackTutorialPress();
    menu->onPlay();
    platform->advance(2.0);
    shoot("menu-searching");
    EXPECT_EQ(menu->canvas().findDescendant("Message")->label->text, "Looking for an enemy..");
}

}  // namespace
