// The SDL backend's input path: mouse presses and releases become clicks only when both
// land on the same object, a held button is drawn pressed, and typing reaches the focused
// text input (limit, backspace, Tab to the next field, password dots on screen).

#include <gtest/gtest.h>

#include "platform/sdl/sdl_platform.h"
#include "tests/app/offscreen_platform.h"

using namespace kl;

namespace {

const char* kForm = R"({"name": "Form", "pos": [540, 960], "size": [1080, 1920], "children": [
  {"name": "Background", "size": [1080, 1920], "image": {"color": "#202020", "raycast": false}},
  {"name": "Ok", "pos": [-300, -600], "size": [300, 200], "image": {"color": "#3080F0"}, "button": {}},
  {"name": "Off", "pos": [300, -600], "size": [300, 200], "image": {"color": "#3080F0"},
   "button": {"interactable": false}},
  {"name": "Name", "pos": [0, 0], "size": [800, 120], "image": {"color": "#FFFFFF"},
   "input": {"limit": 5}, "label": {"size": 60, "color": "#000000", "align": "left"}},
  {"name": "Secret", "pos": [0, 300], "size": [800, 120], "image": {"color": "#FFFFFF"},
   "input": {"password": true}, "label": {"size": 60, "color": "#000000", "align": "left"}}
]})";

class SdlInput : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        platform = makeOffscreenPlatform(540, 960, error);
        ASSERT_NE(platform, nullptr) << error;
        ASSERT_TRUE(platform->templates.add("Form", kForm).has_value());
        form = platform->scene.instantiate("Form");
        ok = form->findChild("Ok");
        ok->button->onClick([this] { ++clicks; });
        form->findChild("Off")->button->onClick([this] { ++clicks; });
        platform->render();
    }

    void push(Uint32 type, Vec2 canvasPoint) {
        SDL_Event e = mouseEvent(*platform, type, canvasPoint);
        SDL_PushEvent(&e);
        platform->pumpEvents();
    }
    void type(const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, text, sizeof(e.text.text));
        SDL_PushEvent(&e);
        platform->pumpEvents();
    }
    void key(SDL_Keycode k) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = k;
        SDL_PushEvent(&e);
        platform->pumpEvents();
    }
    SDL_Color at(Vec2 canvasPoint) {
        platform->render();
        const Vec2 px = platform->canvasToPixel(canvasPoint);
        return *platform->pixel(static_cast<int>(px.x), static_cast<int>(px.y));
    }
    std::string text(const char* name) { return form->findChild(name)->textInput->text; }

    std::unique_ptr<SdlPlatform> platform;
    ScreenObject* form = nullptr;
    ScreenObject* ok = nullptr;
    int clicks = 0;
};

constexpr Vec2 kOk{240, 360}, kOff{840, 360}, kName{540, 960}, kSecret{540, 1260},
    kEmpty{540, 1700};

TEST_F(SdlInput, ClickNeedsPressAndReleaseOnTheSameButtonAndHeldButtonLooksPressed) {
    const SDL_Color idle = at(kOk);
    push(SDL_MOUSEBUTTONDOWN, kOk);
    const SDL_Color held = at(kOk);
    EXPECT_LT(held.b, idle.b);  // darker while held
    push(SDL_MOUSEMOTION, kEmpty);
    EXPECT_EQ(at(kOk).b, idle.b);  // slid off: no longer pressed
    push(SDL_MOUSEBUTTONUP, kEmpty);
    EXPECT_EQ(clicks, 0);

    push(SDL_MOUSEBUTTONDOWN, kOk);
    push(SDL_MOUSEBUTTONUP, kOk);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(at(kOk).b, idle.b);

    // Not interactable: dimmed, and no click.
    EXPECT_LT(at(kOff).b, idle.b);
    push(SDL_MOUSEBUTTONDOWN, kOff);
    push(SDL_MOUSEBUTTONUP, kOff);
    EXPECT_EQ(clicks, 1);
}

TEST_F(SdlInput, TypingGoesToTheFocusedFieldWithinItsLimit) {
    type("ab");
    EXPECT_EQ(text("Name"), "");  // nothing focused yet

    push(SDL_MOUSEBUTTONDOWN, kName);
    push(SDL_MOUSEBUTTONUP, kName);
    EXPECT_EQ(platform->scene.focusedInput(), form->findChild("Name"));
    type("h\xC3\xA9llo!");  // six code points into a field of five
    EXPECT_EQ(text("Name"), "h\xC3\xA9llo");
    key(SDLK_BACKSPACE);
    key(SDLK_BACKSPACE);
    EXPECT_EQ(text("Name"), "h\xC3\xA9l");

    key(SDLK_TAB);
    EXPECT_EQ(platform->scene.focusedInput(), form->findChild("Secret"));
    const SDL_Color before = at({kSecret.x - 380, kSecret.y});
    type("pw");
    EXPECT_EQ(text("Secret"), "pw");
    // Masked by dots: the typed field shows dark ink near its left edge.
    int ink = 0;
    for (float dx = -390; dx < -300; dx += 2) {
        if (at({kSecret.x + dx, kSecret.y}).r < 128) {
            ++ink;
        }
    }
    EXPECT_GT(ink, 3);
    EXPECT_EQ(before.r, 255);

    // A click on nothing takes the focus away; typing then goes nowhere.
    push(SDL_MOUSEBUTTONDOWN, kEmpty);
    push(SDL_MOUSEBUTTONUP, kEmpty);
    EXPECT_EQ(platform->scene.focusedInput(), nullptr);
    type("x");
    EXPECT_EQ(text("Secret"), "pw");
}

}  // namespace
