#pragma once

#include <expected>
#include <string>

namespace kl {

class MainMenuLink;

// What the main menu needs of the match screen: once the session state holds a pairing,
// open the match between the two players; leaving it comes back through `menu`. A match
// screen that cannot be made gives the reason, and nothing of it is left.
class MatchScreenLink {
  public:
    virtual ~MatchScreenLink() = default;
    virtual std::expected<void, std::string> openMatch(MainMenuLink& menu) = 0;
    // A friendly match against the computer at `level` (1 to 8), which needs no store.
    virtual std::expected<void, std::string> openComputerMatch(MainMenuLink& menu, int level) {
        (void)menu;
        (void)level;
        return std::unexpected(std::string("no computer opponent on this device"));
    }
};

}  // namespace kl
