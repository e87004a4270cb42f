#pragma once
// The login screen's controller: the login and registration forms, the automatic login with
// the remembered account, and the hand-over to the main menu. Its static fields are the
// account half of the shared state.

#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>

// The account half of the shared state with its process-start values; a fresh one is the
// state at process start.
struct RegisterLoginState {
    int Coins = 0;
    // The password hash text that every write of the own account record carries; none
    // before a login or registration. Never the password itself.
    std::optional<std::string> Password;
    bool isOnline = false;
};

#include "accounts/main_menu_entry.h"
#include "accounts/password_worker.h"
#include "match/controller_context.h"
#include "platform/controller.h"

namespace kl {

class RegisterLogin : public Controller {
  public:
    // The shared state; each static field below names one part of it.
    static inline RegisterLoginState sharedState;
    static inline int& Coins = sharedState.Coins;
    static inline std::optional<std::string>& Password = sharedState.Password;
    static inline bool& isOnline = sharedState.isOnline;

    // `canvas` is the login screen built from its template; the controller lives on it and
    // finds its widgets there. Nothing runs until `Start`.
    RegisterLogin(const ControllerContext& context, ScreenObject& canvas, MainMenuEntry& menu,
                  std::unique_ptr<const PasswordHasher> hasher);

    // Screen creation, once per process: the app keeps running in the background, the music
    // is silent, the login form shows, and a remembered login logs in at once.
    void Start();

    // Shows the other form, with every field and the status line empty.
    void Switch();
    void OnLoginClick();
    void OnRegisterClick();
    // Two seconds after a registration passed its field checks: creates the account, but
    // only when the name check answered "no record" in that time.
    void RegisterNewUser();
    // The login read found no account (or failed).
    void UserDoesNotExist();
    // Back from the main menu's account switch: the login form, empty.
    void OnReset();

    ScreenObject& canvas() { return canvas_; }

    // Fields
    MainMenuEntry& MainMenu;
    std::string MainLink;
    ScreenObject* RegisterUsername = nullptr;
    ScreenObject* RegisterPassword = nullptr;
    ScreenObject* RegisterConfirmPassword = nullptr;
    ScreenObject* LoginUsername = nullptr;
    ScreenObject* LoginPassword = nullptr;
    ScreenObject* ErrorText = nullptr;
    ScreenObject* SwitchButtonText = nullptr;
    ScreenObject* LoginObject = nullptr;
    ScreenObject* RegisterObject = nullptr;
    ScreenObject* LoggingInPanel = nullptr;
    ScreenObject* clickSfx = nullptr;
    bool isLogin = false;
    bool soundNow = false;

    // The name scan of the lobby reads names of at most this many characters.
    static constexpr int kUsernameLimit = 30;
    static constexpr double kRegisterDelay = 2.0;

  private:
    // One press of Register: what was entered then, and how its name check answered.
    struct Registration {
        std::string name;
        std::string password;
        std::optional<ReadResult> check;  // none while unanswered
    };

    void wireWidgets();
    std::array<ScreenObject*, 5> inputFields() const {
        return {RegisterUsername, RegisterPassword, RegisterConfirmPassword, LoginUsername,
                LoginPassword};
    }
    // Enter in any field submits the form that shows.
    void submitShownForm();
    // Reads the account and tests `credential`: a typed password, or the remembered one.
    void logIn(const std::string& name, std::string credential, bool remembered);
    void testCredential(const std::string& name, const User& record, std::string credential,
                        bool remembered);
    void loginSucceeded(const std::string& name, const User& record, std::string hashText);
    void wrongPassword();
    void createAccount(const Registration& registration, std::string hashText);
    // Writes the own record from the shared state, hides this screen, opens the menu and
    // remembers the login.
    void enterMainMenu();
    void setErrorText(const std::string& text);
    void playClick();
    void focusFirstField();

    ControllerContext context_;
    ScreenObject& canvas_;
    PasswordWorker worker_;
    std::deque<std::shared_ptr<Registration>> registrations_;
};

}  // namespace kl
