// The computer's buttons and its offer as a person sees them, drawn offscreen. With
// KNIGHTLINE_SHOTS=DIR set, the pictures are also written there as PNG files.

#include <cstdlib>

#include "sdl_menu_fixture.h"

using namespace kl;

namespace {

struct ComputerPicture : SdlMenu {
    void SetUp() override { open({}, "Judit", 300); }
    void shoot(const char* name) {
        platform->render();
        if (const char* dir = std::getenv("KNIGHTLINE_SHOTS")) {
            platform->savePng(std::string(dir) + "/" + name + ".png");
        }
    }
    // The pixel at the centre of a widget, and one beside it, differ: something is drawn.
    bool drawn(const char* name) const {
        const ScreenObject* o = menu->canvas().findDescendant(name);
        const Vec3 centre = o->position();
        const Vec2 at = platform->canvasToPixel({centre.x, centre.y});
        const auto inside = platform->pixel(static_cast<int>(at.x), static_cast<int>(at.y));
        const auto background = platform->pixel(2, 2);
        return inside && background &&
               (inside->r != background->r || inside->g != background->g ||
                inside->b != background->b);
    }
};

TEST_F(ComputerPicture, TheButtonsWhileIdleAndTheOfferWhileLooking) {
    shoot("menu-computer");
    EXPECT_TRUE(drawn("ComputerButton"));
    EXPECT_TRUE(drawn("ComputerLevelButton"));
    menu->onPlay();
    platform->advance(MainMenu::kComputerOfferAfter + 1.0);
    shoot("menu-computer-offer");
    EXPECT_TRUE(drawn("ComputerOfferButton"));
    EXPECT_TRUE(menu->computerOffered());
}

}  // namespace
