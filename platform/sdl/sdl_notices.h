#pragma once
// Notices through the window: its title, the window manager's request for attention (a
// flashing task-bar entry) and the "notice" chime. The platform says when the window is in
// front; coming to the front puts the title back and ends the flashing.

#include <SDL.h>

#include <string>

#include "platform/audio.h"
#include "platform/notices.h"

namespace kl {

class SdlNotices final : public Notices {
  public:
    explicit SdlNotices(Audio& audio) : audio_(audio) {}

    // The window the notices go to (none offscreen: only the title is kept) and its title.
    void attach(SDL_Window* window, std::string title);
    // In front: the window shows and has the keyboard.
    void setInFront(bool inFront);
    bool inFront() const { return inFront_; }

    bool notify(const std::string& text, bool withSound) override;

    // What the title reads now.
    const std::string& title() const { return title_; }
    // Whether the window is asking for attention now.
    bool flashing() const { return flashing_; }

  private:
    void setTitle(std::string title);

    Audio& audio_;
    SDL_Window* window_ = nullptr;
    std::string baseTitle_;
    std::string title_;
    bool inFront_ = true;
    bool flashing_ = false;
};

}  // namespace kl
