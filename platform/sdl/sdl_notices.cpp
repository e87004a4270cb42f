/*
 * Signals notices only while the window is not in front: notify() changes title and flash, and the
 * next switch to the front undoes both.
 */
#include "platform/sdl/sdl_notices.h"

#include <utility>

namespace kl {

namespace {
constexpr float kNoticeVolume = 0.7f;
}  // namespace

void SdlNotices::attach(SDL_Window* window, std::string title) {
    window_ = window;
    baseTitle_ = std::move(title);
    setTitle(baseTitle_);
}

void SdlNotices::setInFront(bool inFront) {
    if (inFront == inFront_) {
        return;
    }
    inFront_ = inFront;
    // Losing the front changes nothing yet; only a later notify() does.
    if (!inFront_) {
        return;
    }
    setTitle(baseTitle_);
    if (flashing_ && window_ != nullptr) {
        SDL_FlashWindow(window_, SDL_FLASH_CANCEL);
    }
    flashing_ = false;
}

bool SdlNotices::notify(const std::string& text, bool withSound) {
    if (inFront_) {
        return false;
    }
    // Built from the base title, so a second notice replaces the first instead of piling up.
    setTitle(text + " - " + baseTitle_);
    // Until the player comes back: a notice is easy to miss behind other windows.
    if (window_ != nullptr) {
        SDL_FlashWindow(window_, SDL_FLASH_UNTIL_FOCUSED);
    }
    flashing_ = true;
    if (withSound) {
        audio_.playSound("notice", kNoticeVolume);
    }
    return true;
}

void SdlNotices::setTitle(std::string title) {
    // Stored even without a window, so title() still answers offscreen.
    title_ = std::move(title);
    if (window_ != nullptr) {
        SDL_SetWindowTitle(window_, title_.c_str());
    }
}

}  // namespace kl
