// The SDL platform's window: its events, size, full screen, hiding and closing.
#include "platform/sdl/sdl_platform.h"

#include <string>

namespace kl {

void SdlPlatform::updateOutputSize() {
    int w = 0, h = 0;
    if (surface_) {
        w = surface_->w;
        h = surface_->h;
    } else {
        SDL_GetRendererOutputSize(renderer_.get(), &w, &h);
    }
    display.resize(w, h);
}

void SdlPlatform::handleWindowEvent(const SDL_WindowEvent& event) {
    switch (event.event) {
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
            setHidden(true);
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_SHOWN:
            setHidden(false);
            scene.markChanged();
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:  // another display may have another density
            updateOutputSize();
            if (onResize) {
                onResize();
            }
            scene.markChanged();
            break;
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            scene.markChanged();
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // Behind another window is not leaving the app, but it is where a notice helps.
            setKeyboardFocus(event.event == SDL_WINDOWEVENT_FOCUS_GAINED);
            break;
        case SDL_WINDOWEVENT_CLOSE:
            closeRequested();
            break;
        default:
            // The pointer entering or leaving, a move: nothing to draw, and not the app
            // losing focus.
            break;
    }
}

void SdlPlatform::setHidden(bool hidden) {
    // A window manager reports a minimised window both as minimised and as hidden (and a
    // restored one as shown and restored): the controllers hear of each change once.
    if (hidden == hidden_) {
        return;
    }
    hidden_ = hidden;
    if (hidden) {
        pointer.cancel();
    }
    notices.setInFront(keyboardFocus_ && !hidden_);
    scene.broadcastFocus(!hidden);
}

void SdlPlatform::setKeyboardFocus(bool focus) {
    keyboardFocus_ = focus;
    notices.setInFront(keyboardFocus_ && !hidden_);
}

void SdlPlatform::closeRequested() {
    if (!onCloseRequest || onCloseRequest()) {
        app.quitRequested = true;
    }
}

bool SdlPlatform::fullScreen() const {
    return window_ && (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
                          SDL_WINDOW_FULLSCREEN_DESKTOP;
}

void SdlPlatform::toggleFullScreen() {
    if (!window_) {
        return;
    }
    const bool leaving = fullScreen();
    if (!leaving) {
        SDL_GetWindowPosition(window_.get(), &windowedBounds_.x, &windowedBounds_.y);
        SDL_GetWindowSize(window_.get(), &windowedBounds_.w, &windowedBounds_.h);
    }
    if (SDL_SetWindowFullscreen(window_.get(), leaving ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        log.write(std::string("full screen: ") + SDL_GetError());
        return;
    }
    if (leaving && windowedBounds_.w > 0) {
        // Without a window manager nothing gives the window its old place back.
        SDL_SetWindowSize(window_.get(), windowedBounds_.w, windowedBounds_.h);
        SDL_SetWindowPosition(window_.get(), windowedBounds_.x, windowedBounds_.y);
    }
    // The size event follows, but not under every window manager: refit now as well.
    updateOutputSize();
    if (onResize) {
        onResize();
    }
    scene.markChanged();
}

void SdlPlatform::hideWindow() {
    if (window_) {
        SDL_HideWindow(window_.get());
    }
}

}  // namespace kl
