#pragma once
// The login screen on the headless platform (virtual clock, real templates) with the
// in-process record store and a stand-in for the main menu.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/headless_platform.h"
#include "records/in_process_record_store.h"
#include "records/record_json.h"
#include "screens/login/login_controller.h"
#include "screens/login/login_screen.h"
#include "session/session_state.h"
#include "session/settings_keys.h"

namespace kl {

inline constexpr const char* kUsers = "http://127.0.0.1:8787/users/";

// The main menu as the login screen sees it: what it was asked, and the session state then.
class FakeMenu final : public MainMenuEntry {
  public:
    explicit FakeMenu(const SessionState& session) : session(session) {}
    struct Call {
        std::string what;
        std::string username;
        int coins;
        bool online;
        std::optional<std::string> password;
    };
    std::expected<void, std::string> showMainMenu() override {
        if (refusal) {
            return std::unexpected(*refusal);
        }
        record("show");
        return {};
    }
    // Set: the menu cannot be made, for this reason.
    std::optional<std::string> refusal;
    void reset() override { record("reset"); }
    std::vector<Call> calls;

  private:
    const SessionState& session;
    void record(std::string what) {
        calls.push_back(
            {std::move(what), session.username, session.coins, session.isOnline, session.password});
    }
};

class LoginScreen : public ::testing::Test {
  public:
    // `workOnAThread`: the platform worker hashes on a thread of its own, as in the app;
    // otherwise a hash is worked out at once, on the virtual clock.
    explicit LoginScreen(bool workOnAThread = false)
        : p(KL_ASSETS_DIR "/templates", 0.02, nullptr, workOnAThread) {}

    // Creates the screen, as the app does at start.
    LoginController& open(std::unique_ptr<const PasswordHasher> hasher = nullptr) {
        login = openLoginScreen(context, menu, std::move(hasher)).value_or(nullptr);
        if (login == nullptr) {
            ADD_FAILURE() << "no login template";
            std::abort();
        }
        p.settle();
        return *login;
    }

    // Runs the main thread (at this virtual time) until `done` holds; false after ten seconds
    // of real time. A platform that works on a thread of its own hashes in real time.
    bool settleUntil(const std::function<bool()>& done) {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            p.settle();
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(10)) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    bool menuShown() const { return !menu.calls.empty(); }
    // The menu was shown, then reset, once, for this player, with the login screen hidden.
    void expectMenuOpenedFor(const std::string& name, int coins) const {
        ASSERT_EQ(menu.calls.size(), 2u);
        EXPECT_EQ(menu.calls[0].what, "show");
        EXPECT_EQ(menu.calls[1].what, "reset");
        EXPECT_EQ(menu.calls[0].username, name);
        EXPECT_EQ(menu.calls[0].coins, coins);
        EXPECT_TRUE(menu.calls[0].online);
        EXPECT_FALSE(login->canvas().activeSelf()) << "the login screen stays up";
    }

    static void type(ScreenObject* field, const std::string& text) {
        ASSERT_TRUE(field != nullptr && field->textInput);
        field->textInput->text.clear();
        field->textInput->type(text);
    }
    std::string errorText() const { return login->errorText->label->text; }
    void click(const char* button) {
        ScreenObject* o = login->canvas().findDescendant(button);
        ASSERT_NE(o, nullptr) << button;
        p.click(*o);
    }
    void submitLogin(const std::string& name, const std::string& password) {
        type(login->LoginUsername, name);
        type(login->LoginPassword, password);
        click("LoginButton");
    }
    void submitRegistration(const std::string& name, const std::string& password,
                            const std::string& confirm) {
        type(login->registerUsername, name);
        type(login->registerPassword, password);
        type(login->registerConfirmPassword, confirm);
        click("RegisterButton");
    }

    // An account record as another device (or another client) left it.
    void storeAccount(const std::string& name, std::optional<std::string> password, int coins) {
        User u{};
        u.Username = name;
        u.Password = std::move(password);
        u.Coins = coins;
        store.setRaw(kUsers, name, toJson(u));
    }
    std::optional<User> account(const std::string& name) const {
        const auto text = store.raw(kUsers, name);
        if (!text) {
            return std::nullopt;
        }
        auto parsed = parseUser(*text);
        if (parsed.result != ReadResult::Found) {
            return std::nullopt;
        }
        return parsed.record;
    }
    int writes() const {
        int n = 0;
        for (const auto& r : store.requests()) {
            n += r.method == InProcessRecordStore::Method::Put ? 1 : 0;
        }
        return n;
    }
    void remember(const std::string& name, const std::string& credential) {
        p.settings->setString(settings_keys::LoginUsername, name);
        p.settings->setString(settings_keys::LoginPassword, credential);
    }

    SessionState session;
    HeadlessPlatform p;
    InProcessRecordStore store{p.queue, p.clock};
    ScreenSettings settings = [] {
        ScreenSettings s;
        s.mainLink = kUsers;
        return s;
    }();
    NoAds ads;
    ControllerContext context{p.services(), store, settings, ads, session};
    FakeMenu menu{session};
    SodiumPasswordHasher hasher;
    LoginController* login = nullptr;
};

}  // namespace kl
