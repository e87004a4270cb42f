// The SDL platform's input: mouse, wheel, touch (as mouse), text and keys.
#include "platform/sdl/sdl_platform.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

namespace kl {

// Scales by output pixels over window points: with a 1600-pixel output behind an 800-point window,
// x = 100 becomes 200. Without a window, or when its size comes back as zero, the coordinates are
// taken as pixels already and the division is skipped.
Vec2 SdlPlatform::eventPointToCanvas(int x, int y) const {
    float px = static_cast<float>(x), py = static_cast<float>(y);
    if (window_) {
        // Event coordinates are in window points, which differ from pixels on dense displays.
        int ww = 0, wh = 0;
        SDL_GetWindowSize(window_.get(), &ww, &wh);
        if (ww > 0 && wh > 0) {
            px *= static_cast<float>(display.width()) / static_cast<float>(ww);
            py *= static_cast<float>(display.height()) / static_cast<float>(wh);
        }
    }
    // The half moves the point from the pixel's corner to its centre before mapping.
    return mapping().toCanvas(px + 0.5f, py + 0.5f);
}

void SdlPlatform::pumpEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        handleEvent(event);
    }
}

void SdlPlatform::handleEvent(const SDL_Event& event) {
    // The wake event's number is a run-time value and cannot be a case label, so it is tested
    // ahead of the switch. Zero turns the test off.
    if (wakeEvent_ != 0 && event.type == wakeEvent_) {
        wakePending_ = false;  // the loop is awake; the answers run in its next advance
        return;
    }
    switch (event.type) {
        case SDL_QUIT:
            app.quitRequested = true;
            break;
        case SDL_WINDOWEVENT:
            handleWindowEvent(event.window);
            break;
        case SDL_RENDER_TARGETS_RESET:
        case SDL_RENDER_DEVICE_RESET:
            // The textures are gone with the device; the caches start again.
            sceneRenderer_ = std::make_unique<SceneRenderer>(renderer_.get(), fontDirectory_);
            adOverlay_ = std::make_unique<AdOverlay>(renderer_.get());
            ads.forgetPictures();
            scene.markChanged();
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_LEFT) {
                scrollInput_.press(scene, eventPointToCanvas(event.button.x, event.button.y));
                pointerDown(eventPointToCanvas(event.button.x, event.button.y));
            }
            break;
        case SDL_MOUSEMOTION:
            if (scrollInput_.move(scene, eventPointToCanvas(event.motion.x, event.motion.y))) {
                downTarget_ = nullptr;  // a drag presses nothing
                pressedShown_ = false;
                pointer.cancel();  // the list took the drag
            } else if (downTarget_ != nullptr) {
                pointerMove(eventPointToCanvas(event.motion.x, event.motion.y));
            }
            break;
        case SDL_MOUSEBUTTONUP:
            // The button is tested first, so releasing another button does not end a drag. When
            // release() returns true, pointerUp is not called and no click follows.
            if (event.button.button == SDL_BUTTON_LEFT && !scrollInput_.release()) {
                pointerUp(eventPointToCanvas(event.button.x, event.button.y));
            }
            break;
        case SDL_MOUSEWHEEL: {
            // SDL reverses the sign for a flipped wheel, so y = -1 becomes 1 here, as an ordinary
            // wheel would report it.
            const int notches =
                event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
            scrollInput_.wheel(scene, eventPointToCanvas(event.wheel.mouseX, event.wheel.mouseY),
                               static_cast<float>(notches));
            break;
        }
        case SDL_TEXTINPUT:
            if (ScreenObject* input = scene.focusedInput(); input != nullptr && input->textInput) {
                input->textInput->type(event.text.text);
                caretSince_ = clock().now();
                scene.markChanged();
            }
            break;
        case SDL_KEYDOWN:
            handleKey(event.key);
            break;
        default:
            break;
    }
}

// Quitting, full screen, back and Tab are handled whether or not a field has focus; only then do
// the editing keys reach the focused field. Typed characters do not come through here but as
// SDL_TEXTINPUT.
void SdlPlatform::handleKey(const SDL_KeyboardEvent& key) {
    const SDL_Keycode code = key.keysym.sym;
    const bool ctrl = (key.keysym.mod & KMOD_CTRL) != 0;
    const bool alt = (key.keysym.mod & KMOD_ALT) != 0;
    if (code == SDLK_q && ctrl) {
        // This asks onCloseRequest first, so Ctrl+Q can be refused just as the window's close
        // button can.
        closeRequested();
        return;
    }
    if (code == SDLK_F11 || (alt && (code == SDLK_RETURN || code == SDLK_KP_ENTER))) {
        // Repeats from a held key would flip the mode over and over. The return still swallows
        // them, so a held Alt+Enter does not go on to submit a field.
        if (key.repeat == 0) {
            toggleFullScreen();
        }
        return;
    }
    if (code == SDLK_ESCAPE || code == SDLK_AC_BACK) {
        scene.broadcastBack();
        return;
    }
    ScreenObject* input = scene.focusedInput();
    if (code == SDLK_TAB) {
        focusNextInput();
        return;
    }
    if (input == nullptr || !input->textInput) {
        return;
    }
    if (code == SDLK_RETURN || code == SDLK_KP_ENTER) {
        // Enter submits the form the field belongs to (its screen decides what that is).
        input->textInput->submit();
    } else if (code == SDLK_BACKSPACE) {
        input->textInput->backspace();
    } else if (code == SDLK_v && ctrl && SDL_HasClipboardText()) {
        // SDL hands over an allocated string, which has to be copied before SDL_free. Null is read
        // as empty text.
        char* text = SDL_GetClipboardText();
        std::string line = text != nullptr ? text : "";
        SDL_free(text);
        // Line breaks are dropped, not replaced by spaces: "ab" and "cd" on two lines are typed as
        // "abcd".
        line.erase(
            std::remove_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }),
            line.end());
        input->textInput->type(line);
    }
    caretSince_ = clock().now();
    scene.markChanged();
}

// An ad gets the first chance at a press. If it takes it, the scene's pointer never hears of it,
// and adPressed_ sends the matching release to the ad too.
void SdlPlatform::pointerDown(Vec2 canvasPoint) {
    adPressed_ = ads.press(canvasPoint);
    if (adPressed_) {
        return;
    }
    pointer.press(canvasPoint);
    downTarget_ = pointer.pressed();
    // Only a button that responds to clicks is shown pressed; other targets are still remembered
    // for the click test in pointerUp.
    pressedShown_ =
        downTarget_ != nullptr && downTarget_->button && downTarget_->button->respondsToClicks();
    if (pressedShown_) {
        scene.markChanged();
    }
}

// Needs a non-null downTarget_, which handleEvent checks: over empty canvas a null hit would equal
// a null target and then be dereferenced. A redraw is asked for only when the pointer crosses the
// button's edge, not on each motion.
void SdlPlatform::pointerMove(Vec2 canvasPoint) {
    pointer.move(canvasPoint);
    const bool over = scene.hitTest(canvasPoint) == downTarget_;
    const bool shown = over && downTarget_->button && downTarget_->button->respondsToClicks();
    if (shown != pressedShown_) {
        pressedShown_ = shown;
        scene.markChanged();
    }
}

void SdlPlatform::pointerUp(Vec2 canvasPoint) {
    // Reads the flag and clears it in one step, so the next release starts afresh.
    if (std::exchange(adPressed_, false)) {
        ads.click(canvasPoint);
        return;
    }
    if (ads.fullScreen()) {
        // Pressed before the ad came up, released on it: the click was not meant for the ad,
        // and the screen under it cannot be seen.
        pointer.cancel();
        downTarget_ = nullptr;
        pressedShown_ = false;
        scene.markChanged();
        return;
    }
    // A click is a press and a release on the same object; sliding off cancels it.
    const bool same = scene.hitTest(canvasPoint) == downTarget_;
    pointer.release(canvasPoint);
    if (pressedShown_) {
        scene.markChanged();
    }
    downTarget_ = nullptr;
    pressedShown_ = false;
    // The click goes out last, when the press state is already cleared, so whatever it sets off
    // finds no press in progress.
    if (same) {
        scene.clickAt(canvasPoint);
    }
}

// Gathers the fields depth first, a parent before its children, so Tab follows the order of the
// scene tree. An inactive or dying object hides its whole subtree.
void SdlPlatform::focusNextInput() {
    std::vector<ScreenObject*> inputs;
    std::function<void(ScreenObject&)> collect = [&](ScreenObject& o) {
        if (!o.activeSelf() || scene.isPendingDestroy(o)) {
            return;
        }
        if (o.textInput) {
            inputs.push_back(&o);
        }
        for (const auto& c : o.children()) {
            collect(*c);
        }
    };
    for (const auto& root : scene.roots()) {
        collect(*root);
    }
    if (inputs.empty()) {
        return;
    }
    // With fields A, B and C, focus on B moves to C, and C wraps to A. No focus, or focus on a
    // field not gathered, also starts at A.
    auto it = std::find(inputs.begin(), inputs.end(), scene.focusedInput());
    scene.focusInput(it == inputs.end() || it + 1 == inputs.end() ? inputs.front() : *(it + 1));
}

}  // namespace kl
