#pragma once
// Notices for a player whose window is not in front (minimised, or behind another window):
// the window's title says what happened, the window asks for attention and, if asked, a
// short sound plays. A window in front gets none of it: the player sees the screen.

#include <string>

namespace kl {

class Notices {
  public:
    virtual ~Notices() = default;
    // Returns whether a notice was given (false while the window is in front). The title
    // and the request for attention last until the window comes to the front again.
    virtual bool notify(const std::string& text, bool withSound) = 0;
};

}  // namespace kl
