#pragma once
// The platform with a window (or an offscreen picture): SDL2 for the window, input and
// drawing, SDL_ttf for text, SDL_mixer for sound. It owns the same parts as the headless
// backend and hands controllers the same `Services`; what differs is that time is real
// (unless a test asks for a virtual clock), clicks come from the mouse or touch screen,
// and the scene is drawn whenever it changed.

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/background_worker.h"
#include "platform/frame_loop.h"
#include "platform/headless/fixed_display.h"
#include "platform/headless/memory_settings.h"
#include "platform/pointer_input.h"
#include "platform/scroll_view.h"
#include "platform/sdl/ad_overlay.h"
#include "platform/sdl/canvas_mapping.h"
#include "platform/sdl/scene_renderer.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sdl_clipboard.h"
#include "platform/sdl/sdl_handles.h"
#include "platform/sdl/sdl_notices.h"
#include "platform/sdl/window_placement.h"
#include "platform/services.h"
#include "platform/template_library.h"

namespace kl {

struct SdlOptions {
    std::string templatesDirectory;
    std::string fontDirectory = "/usr/share/fonts/truetype/dejavu";
    // No window: the software renderer draws into a picture in memory. Needs no display.
    bool offscreen = false;
    // Window size in the desktop's units (points; pixels on a display without scaling) or
    // picture size in pixels; 0 x 0 picks a 9:16 window of 85% of the display's height
    // (offscreen: 540 x 960).
    int width = 0;
    int height = 0;
    // Where the windows of this machine keep their slot locks (empty: the user's runtime
    // folder); a window's slot decides where it opens (see window_placement.h).
    std::string windowSlotDirectory;
    std::string title = "Knightline";
    std::unique_ptr<Settings> settings;  // in memory when null
    std::string collationLocale = "en_US";
    // A test's clock that moves only through `advance`.
    bool virtualTime = false;
    double fixedStep = 0.02;
    // Where the house ads' unit folders are (none: only operators' folders load).
    std::string adsDirectory;
};

// Writes log lines to standard error.
class StderrLog final : public Log {
  public:
    void write(const std::string& line) override;
};

class SdlAppControl final : public AppControl {
  public:
    void quit() override { quitRequested = true; }
    void setKeepDisplayAwake(bool awake) override;
    void setRunInBackground(bool run) override { runInBackground = run; }

    bool quitRequested = false;
    bool runInBackground = true;
    bool video = false;
};

class SdlPlatform {
    struct Key {};

  public:
    // Use `create`.
    SdlPlatform(Key, SdlOptions& options);
    // Why not, when SDL, the window or the renderer cannot be made.
    static std::expected<std::unique_ptr<SdlPlatform>, std::string> create(SdlOptions options);
    ~SdlPlatform();
    SdlPlatform(const SdlPlatform&) = delete;
    SdlPlatform& operator=(const SdlPlatform&) = delete;

    Services services();

    // The app's main loop: events, due work, drawing when something changed, and sleep
    // until the next event or due time. Returns when the app quits (window closed, Ctrl+Q
    // or a controller asked), after telling the controllers.
    //
    // Keys: Escape is the back key (the open panel closes); Ctrl+Q is the close button; F11
    // and Alt+Enter switch between the window and the desktop's full screen.
    // Focus: the app loses focus when its window is minimised or hidden and gains it when
    // the window is restored; a click into another window is not leaving the app (two
    // devices on one machine each keep playing).
    void run();
    // The window's close button or Ctrl+Q: true closes the app, false keeps it running (the
    // app asks first during a match). None: every request closes. A signal to end the
    // process always closes.
    std::function<bool()> onCloseRequest;
    // Called after the output changed size (the app refits the camera's viewport).
    std::function<void()> onResize;
    // Called once, right after the first frame is on screen.
    std::function<void()> onFirstFrame;

    // One step at a time (tests, screenshots, benchmarks)
    // Handles every pending event (pushed ones included).
    void pumpEvents();
    void handleEvent(const SDL_Event& event);
    // Virtual time: moves the clock forward and runs what falls due. Real time: runs what
    // is due now.
    void advance(double seconds);
    // Draws the scene now.
    void render();
    // Draws only if something changed since the last drawing (or the caret blinked) and
    // the window is not hidden; true if it drew.
    bool renderIfChanged();
    // When the loop must wake next on its own (clock time): a timer, a fixed step, a
    // queued answer, the caret's blink. None: it sleeps until an event comes.
    std::optional<double> nextWake() const;
    // Frames drawn so far.
    std::uint64_t framesDrawn() const { return framesDrawn_; }
    bool windowHidden() const { return hidden_; }
    // The window covers the desktop (F11, Alt+Enter); the 9:16 picture stays letterboxed.
    bool fullScreen() const;
    void toggleFullScreen();
    // The window's slot among the app's open windows (0 offscreen and for the first).
    int windowSlot() const { return windowSlot_.index(); }

    // The window pixel where a canvas point appears.
    Vec2 canvasToPixel(Vec2 canvasPoint) const;
    // The drawn picture (offscreen only): one pixel, and the whole as a PNG file.
    std::optional<SDL_Color> pixel(int x, int y) const;
    bool savePng(const std::string& path) const;

    bool offscreen() const { return surface_ != nullptr; }
    bool quitRequested() const { return app.quitRequested; }
    // The window goes from the screen (the process may still finish its work).
    void hideWindow();
    std::string rendererName() const;
    SDL_Renderer* sdlRenderer() const { return renderer_.get(); }

    const Clock& clock() const;

  private:
    // Shuts SDL and SDL_ttf down after every other member is gone.
    struct Session {
        bool sdl = false;
        bool ttf = false;
        ~Session();
    } session_;

  public:
    // The parts of the platform, in construction order.
    RealClock realClock;
    VirtualClock virtualClock;
    Scheduler scheduler;
    FixedStepper stepper;
    MainQueue queue;
    // House ads, drawn above the screens; before the scene so the ad controller goes first.
    HouseAdService ads;
    TemplateLibrary templates;
    SdlAudio audio;
    Scene scene;
    std::unique_ptr<Settings> settings;
    IcuCollator collator;
    StderrLog log;
    SdlAppControl app;
    FixedDisplay display{0, 0};
    SdlNotices notices{audio};
    SdlClipboard clipboard;
    // Presses, drags and releases for the screens' drag controllers (pointer_input.h);
    // its `onPress` hears every press that is not on an ad.
    PointerTracker pointer{scene};
    FrameLoop loop;
    BackgroundWorker worker;  // ends first: it posts to the queue

  private:
    std::expected<void, std::string> initialise(SdlOptions& options);
    std::expected<void, std::string> createWindow(const SdlOptions& options);
    void handleWindowEvent(const SDL_WindowEvent& event);
    void handleKey(const SDL_KeyboardEvent& key);
    void setHidden(bool hidden);
    void setKeyboardFocus(bool focus);
    void closeRequested();
    void updateOutputSize();
    CanvasMapping mapping() const;
    Vec2 eventPointToCanvas(int x, int y) const;
    void pointerDown(Vec2 canvasPoint);
    void pointerMove(Vec2 canvasPoint);
    void pointerUp(Vec2 canvasPoint);
    void focusNextInput();
    int waitTimeoutMs() const;
    // Half-periods of the caret's blink since it last started again.
    long caretPhase() const;
    bool caretVisible() const;

    bool virtualTime_ = false;
    WindowSlot windowSlot_;
    WindowPtr window_;
    SDL_Rect windowedBounds_{};  // the window's place before it went full screen
    SurfacePtr surface_;
    RendererPtr renderer_;
    std::unique_ptr<SceneRenderer> sceneRenderer_;
    std::unique_ptr<AdOverlay> adOverlay_;
    std::string fontDirectory_;

    // The pointer is down on this object (compared, never dereferenced: it may be gone).
    const ScreenObject* downTarget_ = nullptr;
    bool pressedShown_ = false;
    bool adPressed_ = false;  // the press went to an ad
    // Wheel and drag over a scroll view; a press that drags is no click.
    ScrollInput scrollInput_;
    // Caret blink: the phase starts again on every keystroke and focus change.
    const ScreenObject* caretOwner_ = nullptr;
    double caretSince_ = 0.0;
    bool caretShown_ = true;
    bool firstFrameDone_ = false;
    bool hidden_ = false;
    bool keyboardFocus_ = true;
    std::uint64_t framesDrawn_ = 0;
    // Answers posted from other threads wake the loop through one event of this type.
    Uint32 wakeEvent_ = 0;
    std::atomic<bool> wakePending_{false};
};

}  // namespace kl
