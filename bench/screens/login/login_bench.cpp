// How long after the store's answer the main menu shows, for each way in, with the real
// password hash (Argon2id, interactive cost) worked out off the main thread; and the longest
// main-thread step meanwhile. The menu is a stand-in; the store answers at once.
//
//   kl_login_bench [runs]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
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

using namespace kl;

namespace {

constexpr const char* kUsers = "http://127.0.0.1:8787/users/";
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

class CountingMenu final : public MainMenuEntry {
  public:
    std::expected<void, std::string> showMainMenu() override {
        ++shows;
        return {};
    }
    void reset() override {}
    int shows = 0;
};

struct Run {
    double toMenuMs = 0;
    double longestStepMs = 0;
};

// One way in. `begin` does what the player does up to the moment the store's answer (or,
// for a registration, the end of the two seconds) is due; the clock starts then.
Run measure(const std::function<void(HeadlessPlatform&, InProcessRecordStore&, LoginController*&,
                                     const std::function<LoginController*()>&)>& begin) {
    // The platform worker hashes on a thread of its own, as in the app.
    HeadlessPlatform p{KL_ASSETS_DIR "/templates", 0.02, nullptr, true};
    InProcessRecordStore store{p.queue, p.clock};
    ScreenSettings settings;
    settings.mainLink = kUsers;
    NoAds ads;
    SessionState session;
    ControllerContext context{p.services(), store, settings, ads, session};
    CountingMenu menu;
    LoginController* login = nullptr;
    begin(p, store, login, [&] { return openLoginScreen(context, menu).value_or(nullptr); });

    Run run;
    const auto start = Clock::now();
    while (menu.shows == 0 && msSince(start) < 10000) {
        const auto step = Clock::now();
        p.settle();
        run.longestStepMs = std::max(run.longestStepMs, msSince(step));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    run.toMenuMs = msSince(start);
    return run;
}

void storeAccount(InProcessRecordStore& store, const std::string& password) {
    User u{};
    u.Username = "bench";
    u.Password = password;
    u.Coins = 500;
    store.setRaw(kUsers, "bench", toJson(u));
}

void typeInto(ScreenObject* field, const std::string& text) {
    field->textInput->text = text;
}

double percentile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1) + 0.5);
    return values[index];
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const std::string hashText = *SodiumPasswordHasher().hash("bench password");

    struct Scenario {
        const char* name;
        std::function<void(HeadlessPlatform&, InProcessRecordStore&, LoginController*&,
                           const std::function<LoginController*()>&)>
            begin;
    };
    const std::vector<Scenario> scenarios = {
        {"login, hash text in the record (verify)",
         [&](auto&, auto& store, auto*& login, const auto& open) {
             storeAccount(store, hashText);
             login = open();
             typeInto(login->LoginUsername, "bench");
             typeInto(login->LoginPassword, "bench password");
             login->onLoginClick();
         }},
        {"login, password in the clear (hash and upgrade)",
         [&](auto&, auto& store, auto*& login, const auto& open) {
             storeAccount(store, "plain password");
             login = open();
             typeInto(login->LoginUsername, "bench");
             typeInto(login->LoginPassword, "plain password");
             login->onLoginClick();
         }},
        {"automatic login, remembered hash text",
         [&](auto& p, auto& store, auto*& login, const auto& open) {
             storeAccount(store, hashText);
             p.settings->setString(settings_keys::LoginUsername, "bench");
             p.settings->setString(settings_keys::LoginPassword, hashText);
             login = open();
         }},
        {"registration, from the 2 s check (hash)",
         [&](auto& p, auto&, auto*& login, const auto& open) {
             login = open();
             login->switchForm();
             typeInto(login->registerUsername, "bench");
             typeInto(login->registerPassword, "new password");
             typeInto(login->registerConfirmPassword, "new password");
             login->onRegisterClick();
             // The existence check answers at once; registerNewUser runs at the 2 s and
             // hands the hash to the worker.
             p.advance(LoginController::kRegisterDelay);
         }},
    };

    std::printf("%-50s %9s %9s %9s %14s\n", "from the store's answer to the menu", "median", "p95",
                "max", "longest step");
    for (const auto& scenario : scenarios) {
        std::vector<double> toMenu;
        double longestStep = 0;
        for (int i = 0; i < runs; ++i) {
            const Run run = measure(scenario.begin);
            toMenu.push_back(run.toMenuMs);
            longestStep = std::max(longestStep, run.longestStepMs);
        }
        std::printf("%-50s %7.1fms %7.1fms %7.1fms %12.2fms\n", scenario.name,
                    percentile(toMenu, 0.5), percentile(toMenu, 0.95),
                    *std::max_element(toMenu.begin(), toMenu.end()), longestStep);
    }
    return 0;
}
