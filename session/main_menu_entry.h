#pragma once

namespace kl {
// What the login screen needs of the main menu: after a login or a registration it shows
// the menu (the menu creates itself the first time) and then runs the menu reset.

class MainMenuEntry {
  public:
    virtual ~MainMenuEntry() = default;
    virtual void showMainMenu() = 0;
    virtual void reset() = 0;
};

}  // namespace kl
