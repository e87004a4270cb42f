// The banner has its own band at the bottom of the picture while a match runs: no control of
// the match screen may sit in it, or the ad would cover it and take its clicks. (The menu
// hides the banner, so its buttons may go there.)

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "platform/headless/headless_platform.h"

using namespace kl;

namespace {

constexpr float kBandTop = 1920.0f - 150.0f;

// The lowest canvas point `o` reaches, at the largest scale its animations give it.
float lowestEdge(const ScreenObject& o) {
    float scale = std::abs(o.worldScale().y);
    if (o.animator) {
        for (const auto& [name, state] : o.animator->states) {
            for (const AnimationKey& k : state.scale) {
                scale = std::max(scale, k.value);
            }
        }
    }
    return o.position().y + o.size.y * scale / 2.0f;
}

TEST(BannerBand, NoControlOfTheMatchScreenOrTheDoneReminderReachesIntoTheBand) {
    HeadlessPlatform platform{KL_ASSETS_DIR "/templates"};
    ScreenObject* root = platform.scene.instantiate("GameCanvas");
    ASSERT_NE(root, nullptr) << platform.templates.lastError();
    int checked = 0;
    std::function<void(const ScreenObject&)> visit = [&](const ScreenObject& o) {
        const bool control = o.button || o.textInput;
        if (control || o.name() == "DoneReminderAnim") {
            ++checked;
            EXPECT_LE(lowestEdge(o), kBandTop) << o.name();
        }
        for (const auto& c : o.children()) {
            visit(*c);
        }
    };
    visit(*root);
    EXPECT_GT(checked, 100);  // the squares, the pieces, Done, the chat phrases...
}

}  // namespace
