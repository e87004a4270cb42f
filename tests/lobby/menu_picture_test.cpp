// What a person sees of the main menu, drawn offscreen: the leaderboard's rows inside its
// card, the tutorial, and the searching state. With KNIGHTLINE_SHOTS=DIR set, the pictures
// are also written there as PNG files.

#include <gtest/gtest.h>

#include <cstdlib>

#include "accounts/register_login.h"
#include "lobby/connecting.h"
#include "lobby/login_screen_link.h"
#include "lobby/shared_state.h"
#include "match/in_process_record_store.h"
#include "match/record_json.h"
#include "platform/scroll_view.h"
#include "tests/app/offscreen_platform.h"

namespace {

// The menu cannot be opened without a login link; these tests never follow it, so the call does
// nothing.
class NoLogin final : public LoginScreenLink {
  public:
    void openLoginScreen() override {}
};

class MenuPicture : public ::testing::Test {
  protected:
    // Shared state is static and outlives a test, so it is cleared before the login values are
    // written. The platform has to exist before the store, which runs on its queue and clock.
    void SetUp() override {
        resetSharedState();
        std::string error;
        platform = makeOffscreenPlatform(540, 960, error);
        ASSERT_NE(platform, nullptr) << error;
        store = std::make_unique<InProcessRecordStore>(platform->queue, platform->clock());
        settings.MainLink = "http://store.test/users/";
        const char* names[] = {"Magnus", "Judit", "Hikaru",  "Alireza", "Fabiano", "Ding",
                               "Ian",    "Anish", "Wesley",  "Levon",   "Maxime",  "Teimour",
                               "Vidit",  "Shakh", "Richard", "Sergey"};
        // Sixteen accounts, each 310 coins below the one before, so no two tie: the last has 4800
        // - 15 * 310 = 150.
        int coins = 4800;
        for (const char* name : names) {
            User u{User::Blank{}};
            u.Username = name;
            u.Coins = coins;
            coins -= 310;
            store->setRaw(settings.MainLink, u.Username, toJson(u));
        }
        context = std::make_unique<ControllerContext>(
            ControllerContext{platform->services(), *store, settings, ads});
        // The second account of the list, with its stored coins: 4800 - 310 = 4490. Login and
        // store have to tell the same story.
        Connecting::Username = "Judit";
        RegisterLogin::Coins = 4490;
        menu = openMainMenu(*context, login);
        ASSERT_NE(menu, nullptr);
        menu->Reset();
        platform->advance(0.0);
    }
    void TearDown() override {
        platform.reset();
        resetSharedState();
    }

    // Renders even when no picture is wanted, because `textIn` reads the pixels of the last
    // render. Call it after a change and before looking at pixels.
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
                // All three channels must be above 200, so a strong colour such as pure yellow,
                // with no blue, does not count as text. Points without a pixel are skipped.
                if (p && p->r > 200 && p->g > 200 && p->b > 200) {
                    return true;
                }
            }
        }
        return false;
    }

    std::unique_ptr<SdlPlatform> platform;
    std::unique_ptr<InProcessRecordStore> store;
    ScreenSettings settings;
    NoAds ads;
    NoLogin login;
    std::unique_ptr<ControllerContext> context;
    Connecting* menu = nullptr;
};

TEST_F(MenuPicture, LeaderboardRowsStayInsideTheirWindow) {
    menu->OnShowLeaderboardPanel();
    platform->advance(0.0);
    shoot("menu-leaderboard");
    const ScrollView& view = *menu->LeaderboardScroll;
    // All sixteen rows exist as children, shown or not. `endShown()` is one past the last visible
    // row, so child `endShown() - 1` is the last one seen and child `endShown()` the first one
    // hidden.
    ASSERT_EQ(view.content().childCount(), 16u);
    const ScreenObject& first = *view.content().child(0);
    const ScreenObject& last = *view.content().child(view.endShown() - 1);
    // Positions are centres and y grows downwards, so the top edge is the centre minus half the
    // height.
    const float top = view.viewport().position().y - view.viewport().size.y / 2;
    const float bottom = view.viewport().position().y + view.viewport().size.y / 2;
    EXPECT_GE(first.position().y - first.size.y / 2, top - 0.5f);
    EXPECT_LE(last.position().y + last.size.y / 2, bottom + 0.5f);
    EXPECT_FALSE(view.content().child(view.endShown())->activeSelf());
    // The first row's text is drawn where the row stands, and nothing below the window.
    const float x = first.position().x - 400;
    EXPECT_TRUE(textIn({x, first.position().y - 20}, {x + 60, first.position().y + 20}));
    // The strip starts 2 units below the window, clear of its edge, in the same columns where the
    // first row's text was just found.
    EXPECT_FALSE(textIn({x, bottom + 2}, {x + 60, bottom + 30}));
}

TEST_F(MenuPicture, TutorialAndSearching) {
    menu->onTutorialPress();
    shoot("menu-tutorial");
    // The tutorial is closed again before play starts, so the second picture shows the searching
    // state alone.
    menu->onBackTutorialPress();
    menu->OnPlay();
    platform->advance(2.0);
    shoot("menu-searching");
    EXPECT_EQ(menu->Message->label->text, "Looking for an enemy..");
}

}  // namespace
