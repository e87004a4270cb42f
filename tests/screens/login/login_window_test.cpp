// The login screen in the SDL backend, drawn offscreen: the keyboard moves between the
// fields of the form that shows, and typing keeps the user-name limit.

#include <gtest/gtest.h>

#include <string>

#include "platform/sdl/sdl_platform.h"
#include "records/in_process_record_store.h"
#include "screens/login/login_controller.h"
#include "screens/login/login_screen.h"
#include "session/session_state.h"
#include "tests/app/offscreen_platform.h"

using namespace kl;

namespace {

// Accepts the call and does nothing; the tests here stay on the forms and do not log in.
class NoMenu final : public MainMenuEntry {
  public:
    std::expected<void, std::string> showMainMenu() override { return {}; }
    void reset() override {}
};

class LoginWindow : public ::testing::Test {
  protected:
    SessionState session;
    // Built in the order of need: the store takes the platform's queue and clock, the context
    // takes both, and the screen is opened from the context.
    void SetUp() override {
        std::string error;
        platform = makeOffscreenPlatform(540, 960, error);
        ASSERT_NE(platform, nullptr) << error;
        store = std::make_unique<InProcessRecordStore>(platform->queue, platform->clock());
        settings.mainLink = "http://127.0.0.1:8787/users/";
        context = std::make_unique<ControllerContext>(
            ControllerContext{platform->services(), *store, settings, ads, session});
        login = openLoginScreen(*context, menu).value_or(nullptr);
        ASSERT_NE(login, nullptr);
        platform->render();
    }

    // Sends the event through SDL's own queue and has the platform pump it at once, so the effect
    // can be checked as soon as this returns.
    void push(SDL_Event e) {
        SDL_PushEvent(&e);
        platform->pumpEvents();
    }
    void tab() {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = SDLK_TAB;
        push(e);
    }
    // An SDL text event holds a small fixed buffer of 32 bytes, and SDL_strlcpy cuts what does not
    // fit. Longer texts are therefore sent in several calls.
    void type(const char* text) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        SDL_strlcpy(e.text.text, text, sizeof(e.text.text));
        push(e);
    }
    const ScreenObject* focused() const { return platform->scene.focusedInput(); }

    // Declared before the store and the context, so it is destroyed after them.
    std::unique_ptr<SdlPlatform> platform;
    std::unique_ptr<InProcessRecordStore> store;
    ScreenSettings settings;
    NoAds ads;
    NoMenu menu;
    std::unique_ptr<ControllerContext> context;
    LoginController* login = nullptr;
};

TEST_F(LoginWindow, TabMovesThroughTheFieldsOfTheFormThatShows) {
    ASSERT_EQ(focused(), login->LoginUsername);
    tab();
    EXPECT_EQ(focused(), login->LoginPassword);
    // Wrapping after two fields shows that the hidden registration fields are left out of the
    // round.
    tab();
    EXPECT_EQ(focused(), login->LoginUsername) << "back to the first field";

    platform->scene.click(*login->canvas().findDescendant("SwitchButton"));
    ASSERT_EQ(focused(), login->registerUsername);
    tab();
    EXPECT_EQ(focused(), login->registerPassword);
    tab();
    EXPECT_EQ(focused(), login->registerConfirmPassword);
    tab();
    EXPECT_EQ(focused(), login->registerUsername);
}

TEST_F(LoginWindow, TypingAUserNameStopsAtThirtyCharacters) {
    // 26 letters and 10 digits make 36 characters; the limit falls inside the second event, which
    // keeps "0123" and loses the other six.
    type("abcdefghijklmnopqrstuvwxyz");
    type("0123456789");
    EXPECT_EQ(login->LoginUsername->textInput->text, "abcdefghijklmnopqrstuvwxyz0123");
    tab();
    // Two events of 20 characters pass the limit of 30 that holds for names, and all 40 must
    // arrive.
    type("01234567890123456789");
    type("01234567890123456789");
    EXPECT_EQ(login->LoginPassword->textInput->text.size(), 40u) << "passwords have no limit";
}

}  // namespace
