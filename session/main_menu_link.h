#pragma once

namespace kl {
// What the match screen needs of the main menu when a player leaves a match: show the menu
// panel again, switch the menu's controller on or off, and run the menu reset.

class MainMenuLink {
  public:
    virtual ~MainMenuLink() = default;
    virtual void showMenuPanel() = 0;
    virtual void setMenuEnabled(bool enabled) = 0;
    virtual void reset() = 0;
};

}  // namespace kl
