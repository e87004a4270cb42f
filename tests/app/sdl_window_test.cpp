// The window's events as the controllers hear them: focus follows minimising, hiding and
// restoring (not another window taking the keyboard), Escape closes the newest open panel,
// and Ctrl+Q takes the path of closing the window.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/sdl/sdl_platform.h"
#include "tests/app/offscreen_platform.h"

using namespace kl;

namespace {

class Recorder final : public Behaviour {
  public:
    Recorder(std::vector<std::string>& log, std::string name, bool hasPanel)
        : log_(log), name_(std::move(name)), hasPanel_(hasPanel) {}
    void onApplicationFocus(bool hasFocus) override {
        log_.push_back(name_ + (hasFocus ? ":gained" : ":lost"));
    }
    void onApplicationQuit() override { log_.push_back(name_ + ":quit"); }
    bool onBackPressed() override {
        if (!hasPanel_) {
            return false;
        }
        hasPanel_ = false;
        log_.push_back(name_ + ":closed");
        return true;
    }

  private:
    std::vector<std::string>& log_;
    std::string name_;
    bool hasPanel_;
};

class SdlWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        platform = makeOffscreenPlatform(540, 960, error);
        ASSERT_NE(platform, nullptr) << error;
    }
    Recorder& screen(const std::string& name, bool hasPanel) {
        ScreenObject& root = platform->scene.addRoot(std::make_unique<ScreenObject>(name));
        return root.addBehaviour<Recorder>(log, name, hasPanel);
    }
    void window(SDL_WindowEventID id) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = id;
        SDL_PushEvent(&e);
        platform->pumpEvents();
    }
    void key(SDL_Keycode code, Uint16 mod = KMOD_NONE) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = code;
        e.key.keysym.mod = mod;
        SDL_PushEvent(&e);
    }

    std::unique_ptr<SdlPlatform> platform;
    std::vector<std::string> log;
};

struct FocusCase {
    const char* name;
    std::vector<SDL_WindowEventID> events;
    std::vector<std::string> heard;
};

void PrintTo(const FocusCase& c, std::ostream* out) {
    *out << c.name;
}

class SdlFocus : public SdlWindow, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(SdlFocus, ControllersHearWhatTheWindowDid) {
    screen("Match", false);
    for (SDL_WindowEventID id : GetParam().events) {
        window(id);
    }
    EXPECT_EQ(log, GetParam().heard);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SdlFocus,
    ::testing::Values(
        // A click into another window (a second device on the same machine) is no leaving.
        FocusCase{"keyboard_focus_elsewhere",
                  {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_LEAVE, SDL_WINDOWEVENT_ENTER,
                   SDL_WINDOWEVENT_FOCUS_GAINED},
                  {}},
        // A window manager reports a minimise twice and a restore twice: heard once each.
        FocusCase{"minimised_and_restored",
                  {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_HIDDEN,
                   SDL_WINDOWEVENT_SHOWN, SDL_WINDOWEVENT_RESTORED, SDL_WINDOWEVENT_FOCUS_GAINED},
                  {"Match:lost", "Match:gained"}},
        FocusCase{"hidden_and_shown",
                  {SDL_WINDOWEVENT_HIDDEN, SDL_WINDOWEVENT_SHOWN, SDL_WINDOWEVENT_HIDDEN},
                  {"Match:lost", "Match:gained", "Match:lost"}},
        // Un-maximising restores a window that was never away.
        FocusCase{"unmaximised",
                  {SDL_WINDOWEVENT_MAXIMIZED, SDL_WINDOWEVENT_RESTORED, SDL_WINDOWEVENT_SHOWN},
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SdlWindow, AHiddenWindowDrawsNothingUntilItIsBack) {
    screen("Match", false);
    platform->render();
    window(SDL_WINDOWEVENT_MINIMIZED);
    EXPECT_TRUE(platform->windowHidden());
    platform->scene.markChanged();
    const std::uint64_t frames = platform->framesDrawn();
    EXPECT_FALSE(platform->renderIfChanged());
    window(SDL_WINDOWEVENT_RESTORED);
    EXPECT_TRUE(platform->renderIfChanged());
    EXPECT_EQ(platform->framesDrawn(), frames + 1);
}

TEST_F(SdlWindow, EscapeClosesTheNewestOpenPanelFirst) {
    screen("Menu", true);
    screen("Match", true);
    screen("Overlay", false);  // nothing to close: the key goes on
    Recorder& away = screen("Away", true);
    away.enabled = false;  // switched off: not asked
    for (int i = 0; i < 3; ++i) {
        key(SDLK_ESCAPE);
        platform->pumpEvents();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"Match:closed", "Menu:closed"}));
}

TEST_F(SdlWindow, CtrlQTakesThePathOfClosingTheWindow) {
    screen("Match", false);
    key(SDLK_q);  // q alone is no shortcut
    platform->pumpEvents();
    EXPECT_FALSE(platform->quitRequested());
    key(SDLK_q, KMOD_LCTRL);
    platform->run();  // returns once the window "closes"
    EXPECT_TRUE(platform->quitRequested());
    EXPECT_EQ(log, (std::vector<std::string>{"Match:quit"}));
}

TEST_F(SdlWindow, TheCloseButtonAndCtrlQAskTheAppButASignalEndsIt) {
    screen("Match", false);
    int asked = 0;
    bool answer = false;
    platform->onCloseRequest = [&] {
        ++asked;
        return answer;
    };
    window(SDL_WINDOWEVENT_CLOSE);
    key(SDLK_q, KMOD_LCTRL);
    platform->pumpEvents();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(platform->quitRequested()) << "the app said no";
    answer = true;
    window(SDL_WINDOWEVENT_CLOSE);
    EXPECT_TRUE(platform->quitRequested());

    platform->app.quitRequested = false;
    SDL_Event quit{};
    quit.type = SDL_QUIT;  // what SIGTERM or SIGINT becomes
    answer = false;
    SDL_PushEvent(&quit);
    platform->pumpEvents();
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(platform->quitRequested());
}

TEST_F(SdlWindow, TheClickThatBringsTheWindowToTheFrontCounts) {
    const char* hint = SDL_GetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH);
    ASSERT_NE(hint, nullptr);
    EXPECT_STREQ(hint, "1");
}

// A notice changes the title and asks for attention only while the window is not in front
// (behind another window or minimised); coming back to the front undoes both.
TEST_F(SdlWindow, NoticesReachOnlyAWindowThatIsNotInFront) {
    SdlNotices& notices = platform->notices;
    const std::string title = notices.title();
    const struct {
        const char* name;
        std::vector<SDL_WindowEventID> away;
        std::vector<SDL_WindowEventID> back;
    } cases[] = {
        {"behind another window", {SDL_WINDOWEVENT_FOCUS_LOST}, {SDL_WINDOWEVENT_FOCUS_GAINED}},
        {"minimised",
         {SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_FOCUS_LOST},
         {SDL_WINDOWEVENT_RESTORED, SDL_WINDOWEVENT_FOCUS_GAINED}},
        {"minimised, then given the keyboard before it shows",
         {SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_HIDDEN, SDL_WINDOWEVENT_FOCUS_GAINED},
         {SDL_WINDOWEVENT_SHOWN}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(notices.notify("Your turn", false)) << "in front";
        EXPECT_EQ(notices.title(), title);
        for (SDL_WindowEventID id : c.away) {
            window(id);
        }
        EXPECT_FALSE(notices.inFront());
        EXPECT_TRUE(notices.notify("Your turn", true));
        EXPECT_EQ(notices.title(), "Your turn - " + title);
        EXPECT_TRUE(notices.flashing());
        for (SDL_WindowEventID id : c.back) {
            window(id);
        }
        EXPECT_TRUE(notices.inFront());
        EXPECT_EQ(notices.title(), title);
        EXPECT_FALSE(notices.flashing());
    }
}

TEST_F(SdlWindow, AnAnswerFromAnotherThreadWakesTheSleepingLoop) {
    // Nothing is due, so the loop sleeps until an event comes; the answer is the only one.
    platform->advance(0.1);
    ASSERT_FALSE(platform->nextWake().has_value());
    std::atomic<bool> answered = false;
    std::thread worker([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        platform->queue.post([&] {
            answered = true;
            platform->app.quit();
        });
    });
    // Should the wake-up be lost, the test ends (and fails) instead of hanging.
    std::atomic<bool> done = false;
    std::atomic<bool> rescued = false;
    std::thread rescue([&] {
        for (int i = 0; i < 200 && !done; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!done) {
            rescued = true;
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
        }
    });
    platform->run();
    done = true;
    worker.join();
    rescue.join();
    EXPECT_TRUE(answered);
    EXPECT_FALSE(rescued);
}

}  // namespace
