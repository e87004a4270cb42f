#include "platform/sdl/sdl_platform.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <utility>
#include <vector>

namespace {
constexpr double kCaretHalfPeriod = 0.53;
constexpr int kOffscreenWidth = 540;
constexpr int kOffscreenHeight = 960;
}  // namespace

void StderrLog::write(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
}

void SdlAppControl::setKeepDisplayAwake(bool awake) {
    if (!video)
        return;
    if (awake)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}

SdlPlatform::Session::~Session() {
    if (ttf)
        TTF_Quit();
    if (sdl)
        SDL_Quit();
}

SdlPlatform::SdlPlatform(Key, SdlOptions& options)
    : stepper(options.fixedStep),
      ads(queue, options.virtualTime ? static_cast<const Clock&>(virtualClock) : realClock),
      templates(options.templatesDirectory),
      scene(templates, audio),
      settings(options.settings ? std::move(options.settings) : std::make_unique<MemorySettings>()),
      collator(options.collationLocale),
      loop(scheduler, stepper, queue, scene),
      virtualTime_(options.virtualTime),
      fontDirectory_(options.fontDirectory) {}

// The renderer and the window go first (declared last), then the controllers with the
// scene, then sound; SDL itself shuts down last.
SdlPlatform::~SdlPlatform() = default;

namespace {
// A GPU the kernel exposes for rendering (any DRM render node).
bool hasGraphicsDevice() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        if (entry.path().filename().string().rfind("renderD", 0) == 0)
            return true;
    }
    return false;
}
}  // namespace

std::unique_ptr<SdlPlatform> SdlPlatform::create(SdlOptions options, std::string& error) {
    auto platform = std::make_unique<SdlPlatform>(Key{}, options);
    if (!platform->initialise(options, error))
        return nullptr;
    return platform;
}

bool SdlPlatform::initialise(SdlOptions& options, std::string& error) {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    // Without a GPU, "hardware" rendering is a software GL driver that costs ~90 MB of
    // memory and draws no faster than SDL's own software renderer; use that instead.
    if (!hasGraphicsDevice())
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The app decides when the display must stay awake.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    const Uint32 systems =
        SDL_INIT_EVENTS | SDL_INIT_TIMER | (options.offscreen ? 0u : SDL_INIT_VIDEO);
    if (SDL_Init(systems) != 0) {
        error = std::string("SDL: ") + SDL_GetError();
        return false;
    }
    session_.sdl = true;
    if (TTF_Init() != 0) {
        error = std::string("SDL_ttf: ") + TTF_GetError();
        return false;
    }
    session_.ttf = true;

    if (options.offscreen) {
        const int w = options.width > 0 ? options.width : kOffscreenWidth;
        const int h = options.height > 0 ? options.height : kOffscreenHeight;
        surface_.reset(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
        if (surface_)
            renderer_.reset(SDL_CreateSoftwareRenderer(surface_.get()));
    } else {
        int w = options.width, h = options.height;
        if (w <= 0 || h <= 0) {
            SDL_Rect usable{0, 0, 1080, 1920};
            SDL_GetDisplayUsableBounds(0, &usable);
            h = std::max(480, usable.h * 85 / 100);
            w = h * 9 / 16;
        }
        window_.reset(SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                       SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_RESIZABLE));
        if (!window_) {
            error = std::string("window: ") + SDL_GetError();
            return false;
        }
        SDL_SetWindowMinimumSize(window_.get(), 180, 320);
        if (hasGraphicsDevice())
            renderer_.reset(SDL_CreateRenderer(
                window_.get(), -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
        if (!renderer_)
            renderer_.reset(SDL_CreateRenderer(window_.get(), -1, SDL_RENDERER_SOFTWARE));
        app.video = true;
    }
    if (!renderer_) {
        error = std::string("renderer: ") + SDL_GetError();
        return false;
    }
    sceneRenderer_ = std::make_unique<SceneRenderer>(renderer_.get(), fontDirectory_);
    if (!sceneRenderer_->fontsLoaded()) {
        error =
            "fonts: cannot open DejaVuSans.ttf in " + fontDirectory_ + " (" + TTF_GetError() + ")";
        return false;
    }
    adOverlay_ = std::make_unique<AdOverlay>(renderer_.get());
    ads.setAdsDirectory(options.adsDirectory);
    ads.onChange = [this] { scene.markChanged(); };
    ads.setWake([] {
        SDL_Event wake{};
        wake.type = SDL_USEREVENT;
        SDL_PushEvent(&wake);
    });
    updateOutputSize();
    return true;
}

Services SdlPlatform::services() {
    return Services{scene,    scheduler, stepper, queue, clock(), *settings,
                    collator, audio,     log,     app,   display};
}

const Clock& SdlPlatform::clock() const {
    if (virtualTime_)
        return virtualClock;
    return realClock;
}

std::string SdlPlatform::rendererName() const {
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer_.get(), &info) != 0)
        return "unknown";
    return info.name;
}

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

CanvasMapping SdlPlatform::mapping() const {
    return CanvasMapping(display.width(), display.height(), display.viewport());
}

Vec2 SdlPlatform::canvasToPixel(Vec2 canvasPoint) const {
    const CanvasMapping m = mapping();
    return {m.pixelX(canvasPoint.x), m.pixelY(canvasPoint.y)};
}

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
    return mapping().toCanvas(px + 0.5f, py + 0.5f);
}

void SdlPlatform::pumpEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handleEvent(event);
}

void SdlPlatform::handleEvent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            app.quitRequested = true;
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    scene.broadcastFocus(true);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    scene.broadcastFocus(false);
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    updateOutputSize();
                    if (onResize)
                        onResize();
                    scene.markChanged();
                    break;
                default:
                    scene.markChanged();  // exposed, shown, restored: draw again
                    break;
            }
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
            if (event.button.button == SDL_BUTTON_LEFT)
                pointerDown(eventPointToCanvas(event.button.x, event.button.y));
            break;
        case SDL_MOUSEMOTION:
            if (downTarget_ != nullptr)
                pointerMove(eventPointToCanvas(event.motion.x, event.motion.y));
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT)
                pointerUp(eventPointToCanvas(event.button.x, event.button.y));
            break;
        case SDL_TEXTINPUT:
            if (ScreenObject* input = scene.focusedInput(); input != nullptr && input->textInput) {
                input->textInput->type(event.text.text);
                caretSince_ = clock().now();
                scene.markChanged();
            }
            break;
        case SDL_KEYDOWN: {
            ScreenObject* input = scene.focusedInput();
            const SDL_Keycode key = event.key.keysym.sym;
            if (key == SDLK_TAB) {
                focusNextInput();
            } else if (input != nullptr && input->textInput) {
                if (key == SDLK_BACKSPACE) {
                    input->textInput->backspace();
                } else if (key == SDLK_v && (event.key.keysym.mod & KMOD_CTRL) != 0 &&
                           SDL_HasClipboardText()) {
                    char* text = SDL_GetClipboardText();
                    std::string line = text != nullptr ? text : "";
                    SDL_free(text);
                    line.erase(std::remove_if(line.begin(), line.end(),
                                              [](char c) { return c == '\n' || c == '\r'; }),
                               line.end());
                    input->textInput->type(line);
                }
                caretSince_ = clock().now();
                scene.markChanged();
            }
            break;
        }
        default:
            break;
    }
}

void SdlPlatform::pointerDown(Vec2 canvasPoint) {
    adPressed_ = ads.takesPointer(canvasPoint);
    if (adPressed_)
        return;
    downTarget_ = scene.hitTest(canvasPoint);
    pressedShown_ =
        downTarget_ != nullptr && downTarget_->button && downTarget_->button->respondsToClicks();
    if (pressedShown_)
        scene.markChanged();
}

void SdlPlatform::pointerMove(Vec2 canvasPoint) {
    const bool over = scene.hitTest(canvasPoint) == downTarget_;
    const bool shown = over && downTarget_->button && downTarget_->button->respondsToClicks();
    if (shown != pressedShown_) {
        pressedShown_ = shown;
        scene.markChanged();
    }
}

void SdlPlatform::pointerUp(Vec2 canvasPoint) {
    if (std::exchange(adPressed_, false)) {
        ads.click(canvasPoint);
        return;
    }
    // A click is a press and a release on the same object; sliding off cancels it.
    const bool same = scene.hitTest(canvasPoint) == downTarget_;
    if (pressedShown_)
        scene.markChanged();
    downTarget_ = nullptr;
    pressedShown_ = false;
    if (same)
        scene.clickAt(canvasPoint);
}

void SdlPlatform::focusNextInput() {
    std::vector<ScreenObject*> inputs;
    std::function<void(ScreenObject&)> collect = [&](ScreenObject& o) {
        if (!o.activeSelf() || scene.isPendingDestroy(o))
            return;
        if (o.textInput)
            inputs.push_back(&o);
        for (const auto& c : o.children()) collect(*c);
    };
    for (const auto& root : scene.roots()) collect(*root);
    if (inputs.empty())
        return;
    auto it = std::find(inputs.begin(), inputs.end(), scene.focusedInput());
    scene.focusInput(it == inputs.end() || it + 1 == inputs.end() ? inputs.front() : *(it + 1));
}

void SdlPlatform::advance(double seconds) {
    if (virtualTime_)
        loop.advanceTo(scheduler.now() + std::max(0.0, seconds), &virtualClock);
    else
        loop.advanceTo(std::max(scheduler.now(), realClock.now()));
}

bool SdlPlatform::caretVisible() const {
    return std::fmod(clock().now() - caretSince_, 2 * kCaretHalfPeriod) < kCaretHalfPeriod;
}

void SdlPlatform::render() {
    RenderInput input;
    input.pressed = pressedShown_ ? downTarget_ : nullptr;
    input.caretVisible = caretShown_;
    sceneRenderer_->render(scene, mapping(), input);
    adOverlay_->draw(ads, mapping());
    SDL_RenderPresent(renderer_.get());
    if (surface_)
        SDL_RenderFlush(renderer_.get());
}

bool SdlPlatform::renderIfChanged() {
    const ScreenObject* focused = scene.focusedInput();
    if (focused != caretOwner_) {
        caretOwner_ = focused;
        caretSince_ = clock().now();
    }
    const bool caret = focused != nullptr && caretVisible();
    if (caret != caretShown_) {
        caretShown_ = caret;
        scene.markChanged();
    }
    if (!scene.takeChanged())
        return false;
    render();
    return true;
}

int SdlPlatform::waitTimeoutMs() const {
    const double now = realClock.now();
    double next = loop.nextEventTime();
    if (caretOwner_ != nullptr) {
        const double phase = std::fmod(now - caretSince_, kCaretHalfPeriod);
        next = std::min(next, now + (kCaretHalfPeriod - phase));
    }
    const double ms = std::ceil((next - now) * 1000.0);
    return static_cast<int>(std::clamp(ms, 0.0, 250.0));
}

void SdlPlatform::run() {
    advance(0.0);
    scene.takeChanged();
    render();
    if (onFirstFrame)
        onFirstFrame();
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
    if (!surface_ || x < 0 || y < 0 || x >= surface_->w || y >= surface_->h)
        return std::nullopt;
    const auto* row = static_cast<const Uint8*>(surface_->pixels) + y * surface_->pitch;
    const Uint32 value = reinterpret_cast<const Uint32*>(row)[x];
    SDL_Color c{};
    SDL_GetRGBA(value, surface_->format, &c.r, &c.g, &c.b, &c.a);
    return c;
}

bool SdlPlatform::savePng(const std::string& path) const {
    if (surface_)
        return IMG_SavePNG(surface_.get(), path.c_str()) == 0;
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_.get(), &w, &h);
    SurfacePtr shot(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!shot || SDL_RenderReadPixels(renderer_.get(), nullptr, SDL_PIXELFORMAT_ARGB8888,
                                      shot->pixels, shot->pitch) != 0)
        return false;
    return IMG_SavePNG(shot.get(), path.c_str()) == 0;
}
