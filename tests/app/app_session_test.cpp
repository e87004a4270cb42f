// What a session does at its start: the board side is on for a new player, and a player's
// own choice is kept.

#include <gtest/gtest.h>

#include <optional>

#include "app/app_session.h"
#include "platform/headless/headless_platform.h"
#include "session/settings_keys.h"

namespace {

using namespace kl;

TEST(AppSessionStart, MyPiecesAtBottomIsOnUnlessThePlayerChoseOtherwise) {
    for (const std::optional<int> chosen :
         {std::optional<int>{}, std::optional{0}, std::optional{1}}) {
        SCOPED_TRACE(chosen ? *chosen : -1);
        HeadlessPlatform platform{KL_ASSETS_DIR "/templates"};
        if (chosen) {
            platform.settings->setInt(settings_keys::MyPiecesAtBottom, *chosen);
        }
        NoAds ads;
        AppSession session(platform.services(), AppConfig{}, ads);
        EXPECT_EQ(platform.settings->getInt(settings_keys::MyPiecesAtBottom), chosen.value_or(1));
    }
}

}  // namespace
