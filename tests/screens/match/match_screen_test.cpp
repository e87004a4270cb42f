// Opening the match screen from a template that lacks what the controller needs.

#include <gtest/gtest.h>

#include "match_device.h"
#include "tests/support/template_text.h"

using namespace kl;

namespace {

// The screens that are up, leaving out those on their way out.
std::size_t liveRoots(Scene& scene) {
    std::size_t n = 0;
    for (const auto& root : scene.roots()) {
        n += scene.isPendingDestroy(*root) ? 0 : 1;
    }
    return n;
}

struct LackingWidget : MatchDevice, ::testing::WithParamInterface<const char*> {};

TEST_P(LackingWidget, IsRefusedAtCreationNamingTheWidgetAndLeavesNothing) {
    const std::string widget = GetParam();
    ASSERT_TRUE(platform.templates.add(
        "GameCanvasLacking",
        kl::testing::templateWithout(KL_ASSETS_DIR "/templates", "GameCanvas", widget)));
    settings.gameCanvas = "GameCanvasLacking";
    session.username = "alice";
    session.enemyUsername = "bob";
    session.currentGameLink = kGames;
    const std::size_t before = liveRoots(platform.scene);

    const auto opened = openMatchScreen(context, menu);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "match screen template lacks widget '" + widget + "'");
    platform.settle();
    EXPECT_EQ(liveRoots(platform.scene), before);
    EXPECT_TRUE(store.requests().empty());  // no match started
    EXPECT_TRUE(menu.calls.empty());
    EXPECT_TRUE(ads.calls.empty());
}

// A label, a container of the board, a button and the last widget looked for.
INSTANTIATE_TEST_SUITE_P(Widgets, LackingWidget,
                         ::testing::Values("TimerText", "Board", "LeaveButton", "MoveListContent"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(MatchDevice, AMissingTemplateIsNamed) {
    settings.gameCanvas = "NoSuchCanvas";
    const auto opened = openMatchScreen(context, menu);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "match screen template 'NoSuchCanvas' is missing");
}

}  // namespace
