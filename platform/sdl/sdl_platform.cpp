#include "platform/sdl/sdl_platform.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

namespace kl {

namespace {
constexpr double kCaretHalfPeriod = 0.53;
constexpr int kOffscreenWidth = 540;
constexpr int kOffscreenHeight = 960;
}  // namespace

void StderrLog::write(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

void SdlAppControl::setKeepDisplayAwake(bool awake) {
    if (!video) {
        return;
    }
    if (awake) {
        SDL_DisableScreenSaver();
    } else {
        SDL_EnableScreenSaver();
    }
}

SdlPlatform::Session::~Session() {
    if (ttf) {
        TTF_Quit();
    }
    if (sdl) {
        SDL_Quit();
    }
}

SdlPlatform::SdlPlatform(Key, SdlOptions& options)
    : stepper(options.fixedStep),
      ads(queue, options.virtualTime ? static_cast<const Clock&>(virtualClock) : realClock),
      templates(options.templatesDirectory),
      scene(templates, audio),
      settings(options.settings ? std::move(options.settings) : std::make_unique<MemorySettings>()),
      collator(options.collationLocale),
      loop(scheduler, stepper, queue, scene),
      worker(queue, !options.virtualTime),
      virtualTime_(options.virtualTime),
      fontDirectory_(options.fontDirectory) {
    loop.setRestWhenStill(true);
}

// The renderer and the window go first (declared last), then the controllers with the
// scene, then sound; SDL itself shuts down last.
SdlPlatform::~SdlPlatform() = default;

namespace {
// A GPU the kernel exposes for rendering (any DRM render node).
bool hasGraphicsDevice() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        if (entry.path().filename().string().rfind("renderD", 0) == 0) {
            return true;
        }
    }
    return false;
}
}  // namespace

std::expected<std::unique_ptr<SdlPlatform>, std::string> SdlPlatform::create(SdlOptions options) {
    auto platform = std::make_unique<SdlPlatform>(Key{}, options);
    if (auto made = platform->initialise(options); !made) {
        return std::unexpected(made.error());
    }
    return platform;
}

std::expected<void, std::string> SdlPlatform::initialise(SdlOptions& options) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    // Without a GPU, "hardware" rendering is a software GL driver that costs ~90 MB of
    // memory and draws no faster than SDL's own software renderer; use that instead.
    if (!hasGraphicsDevice()) {
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    // The app decides when the display must stay awake.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // The click that brings a window to the front is a click too: with two devices side by
    // side every switch would otherwise cost one (in a match, a piece).
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // Sharp text on dense displays: the window is drawn at its full pixel size.
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
    // Closing the window is a request the app may answer with a question; only a signal
    // (SDL_QUIT) ends the app unasked.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    const Uint32 systems =
        SDL_INIT_EVENTS | SDL_INIT_TIMER | (options.offscreen ? 0u : SDL_INIT_VIDEO);
    if (SDL_Init(systems) != 0) {
        return std::unexpected(std::string("SDL: ") + SDL_GetError());
    }
    session_.sdl = true;
    if (TTF_Init() != 0) {
        return std::unexpected(std::string("SDL_ttf: ") + TTF_GetError());
    }
    session_.ttf = true;
    wakeEvent_ = SDL_RegisterEvents(1);
    if (wakeEvent_ != static_cast<Uint32>(-1)) {
        queue.setWakeUp([this] {
            if (wakePending_.exchange(true)) {
                return;
            }
            SDL_Event wake{};
            wake.type = wakeEvent_;
            if (SDL_PushEvent(&wake) != 1) {
                wakePending_ = false;  // not queued (a full queue): the next post tries again
            }
        });
    }

    if (options.offscreen) {
        const int w = options.width > 0 ? options.width : kOffscreenWidth;
        const int h = options.height > 0 ? options.height : kOffscreenHeight;
        surface_.reset(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
        if (surface_) {
            renderer_.reset(SDL_CreateSoftwareRenderer(surface_.get()));
        }
    } else if (auto made = createWindow(options); !made) {
        return made;
    }
    if (!renderer_) {
        return std::unexpected(std::string("renderer: ") + SDL_GetError());
    }
    sceneRenderer_ = std::make_unique<SceneRenderer>(renderer_.get(), fontDirectory_);
    if (!sceneRenderer_->fontsLoaded()) {
        return std::unexpected("fonts: cannot open DejaVuSans.ttf in " + fontDirectory_ + " (" +
                               TTF_GetError() + ")");
    }
    adOverlay_ = std::make_unique<AdOverlay>(renderer_.get());
    notices.attach(window_.get(), options.title);
    notices.setInFront(keyboardFocus_);
    ads.setAdsDirectory(options.adsDirectory);
    ads.onChange = [this] { scene.markChanged(); };
    ads.setWake([] {
        SDL_Event wake{};
        wake.type = SDL_USEREVENT;
        SDL_PushEvent(&wake);
    });
    updateOutputSize();
    return {};
}

std::expected<void, std::string> SdlPlatform::createWindow(const SdlOptions& options) {
    int w = options.width, h = options.height;
    SDL_Rect usable{0, 0, 1080, 1920};
    SDL_GetDisplayUsableBounds(0, &usable);
    if (w <= 0 || h <= 0) {
        h = std::max(480, usable.h * 85 / 100);
        w = h * 9 / 16;
    }
    windowSlot_ = WindowSlot::claim(options.windowSlotDirectory);
    const SDL_Point at = windowPosition(windowSlot_.index(), usable, w, h);
    // Sizes are in the desktop's units; the renderer draws at the drawable's pixel size, and
    // fonts are opened at the pixel size the text takes there.
    window_.reset(SDL_CreateWindow(options.title.c_str(), at.x, at.y, w, h,
                                   SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    if (!window_) {
        return std::unexpected(std::string("window: ") + SDL_GetError());
    }
    SDL_SetWindowMinimumSize(window_.get(), 180, 320);
    keyboardFocus_ = (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_INPUT_FOCUS) != 0;
    if (hasGraphicsDevice()) {
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1,
                                           SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
    }
    if (!renderer_) {
        renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
    }
    app.video = true;
    return {};
}

Services SdlPlatform::services() {
    return Services{scene, scheduler, stepper, queue,   clock(), *settings, collator,
                    audio, log,       app,     display, notices, clipboard, worker};
}

const Clock& SdlPlatform::clock() const {
    if (virtualTime_) {
        return virtualClock;
    }
    return realClock;
}

std::string SdlPlatform::rendererName() const {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer_.get(), &info) != 0) {
        return "unknown";
    }
    return info.name;
}

CanvasMapping SdlPlatform::mapping() const {
    return CanvasMapping(display.width(), display.height(), display.viewport());
}

Vec2 SdlPlatform::canvasToPixel(Vec2 canvasPoint) const {
    const CanvasMapping m = mapping();
    return {m.pixelX(canvasPoint.x), m.pixelY(canvasPoint.y)};
}

void SdlPlatform::advance(double seconds) {
    if (virtualTime_) {
        loop.advanceTo(scheduler.now() + std::max(0.0, seconds), &virtualClock);
    } else {
        loop.advanceTo(std::max(scheduler.now(), realClock.now()));
    }
}

long SdlPlatform::caretPhase() const {
    // The small margin keeps a wake-up at the computed flip time on the new phase.
    return static_cast<long>(std::floor((clock().now() - caretSince_) / kCaretHalfPeriod + 1e-9));
}

bool SdlPlatform::caretVisible() const {
    return caretPhase() % 2 == 0;
}

void SdlPlatform::render() {
    RenderInput input;
    input.pressed = pressedShown_ ? downTarget_ : nullptr;
    input.caretVisible = caretShown_;
    sceneRenderer_->render(scene, mapping(), input);
    adOverlay_->draw(ads, mapping());
    SDL_RenderPresent(renderer_.get());
    if (surface_) {
        SDL_RenderFlush(renderer_.get());
    }
    ++framesDrawn_;
}

bool SdlPlatform::renderIfChanged() {
    const ScreenObject* focused = scene.focusedInput();
    if (focused != caretOwner_) {
        caretOwner_ = focused;
        caretSince_ = clock().now();
    }
    const bool caret = focused != nullptr && caretVisible();
    // The caret is drawn, not part of the scene: its blink redraws without waking the
    // fixed steps.
    const bool blinked = caret != caretShown_;
    caretShown_ = caret;
    if (hidden_) {
        return false;  // what changed is drawn when the window comes back
    }
    if (!scene.takeChanged() && !blinked) {
        return false;
    }
    render();
    return true;
}

std::optional<double> SdlPlatform::nextWake() const {
    double next = loop.nextEventTime();
    if (caretOwner_ != nullptr && !hidden_) {
        next =
            std::min(next, caretSince_ + static_cast<double>(caretPhase() + 1) * kCaretHalfPeriod);
    }
    if (std::isinf(next)) {
        return std::nullopt;
    }
    return next;
}

int SdlPlatform::waitTimeoutMs() const {
    const std::optional<double> next = nextWake();
    if (!next) {
        return -1;  // until an event (or an answer's wake-up) comes
    }
    // Timers run on the scheduler's time, which follows the real clock in a window.
    const double ms = std::ceil((*next - clock().now()) * 1000.0);
    return static_cast<int>(std::clamp(ms, 0.0, 3600.0 * 1000.0));
}

void SdlPlatform::run() {
    advance(0.0);
    scene.takeChanged();
    render();
    if (onFirstFrame) {
        onFirstFrame();
    }
    while (!app.quitRequested) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, waitTimeoutMs())) {
            handleEvent(event);
            pumpEvents();
        }
        advance(0.0);
        renderIfChanged();
    }
    scene.broadcastQuit();
}

std::optional<SDL_Color> SdlPlatform::pixel(int x, int y) const {
    if (!surface_ || x < 0 || y < 0 || x >= surface_->w || y >= surface_->h) {
        return std::nullopt;
    }
    const auto* row = static_cast<const Uint8*>(surface_->pixels) + y * surface_->pitch;
    const Uint32 value = reinterpret_cast<const Uint32*>(row)[x];
    SDL_Color c{};
    SDL_GetRGBA(value, surface_->format, &c.r, &c.g, &c.b, &c.a);
    return c;
}

bool SdlPlatform::savePng(const std::string& path) const {
    if (surface_) {
        return IMG_SavePNG(surface_.get(), path.c_str()) == 0;
    }
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_.get(), &w, &h);
    SurfacePtr shot(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!shot || SDL_RenderReadPixels(renderer_.get(), nullptr, SDL_PIXELFORMAT_ARGB8888,
                                      shot->pixels, shot->pitch) != 0) {
        return false;
    }
    return IMG_SavePNG(shot.get(), path.c_str()) == 0;
}

}  // namespace kl
