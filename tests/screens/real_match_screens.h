#pragma once
// The main menu's link to the match screen as the app wires it: a pairing opens the real
// match screen in the same scene.

#include "screens/match/match_screen.h"
#include "session/controller_context.h"
#include "session/match_screen_link.h"

namespace kl {

class RealMatchScreens final : public MatchScreenLink {
  public:
    explicit RealMatchScreens(const ControllerContext& context) : context_(context) {}
    std::expected<void, std::string> openMatch(MainMenuLink& menu) override {
        if (auto made = openMatchScreen(context_, menu); !made) {
            return std::unexpected(made.error());
        }
        return {};
    }
    std::expected<void, std::string> openComputerMatch(MainMenuLink& menu, int level) override {
        if (auto made = kl::openComputerMatch(context_, menu, level); !made) {
            return std::unexpected(made.error());
        }
        return {};
    }

  private:
    ControllerContext context_;
};

}  // namespace kl
