#pragma once

#include <expected>
#include <string>

namespace kl {
// What the login screen needs of the main menu: after a login or a registration it shows
// the menu (the menu creates itself the first time) and then runs the menu reset. A menu
// that cannot be made gives the reason; the login screen then stays and says so.

class MainMenuEntry {
  public:
    virtual ~MainMenuEntry() = default;
    virtual std::expected<void, std::string> showMainMenu() = 0;
    virtual void reset() = 0;
};

}  // namespace kl
