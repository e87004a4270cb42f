#pragma once
// The login screen's controller: the login and registration forms, the automatic login with
// the remembered account, and the hand-over to the main menu.

#include <array>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/controller.h"
#include "screens/login/password_hash.h"
#include "screens/login/retry_backoff.h"
#include "session/controller_context.h"
#include "session/main_menu_entry.h"

namespace kl {

class LoginController : public Controller {
  public:
    // `canvas` is the login screen built from its template; the controller lives on it and
    // finds its widgets there. Nothing runs until `start`.
    LoginController(const ControllerContext& context, ScreenObject& canvas, MainMenuEntry& menu,
                    std::unique_ptr<const PasswordHasher> hasher);

    // Screen creation, once per process: the app keeps running in the background, the music
    // is silent, the login form shows, and a remembered login logs in at once.
    void start();

    // Shows the other form, with every field and the status line empty.
    void switchForm();
    void onLoginClick();
    void onRegisterClick();
    // Two seconds after a registration passed its field checks: creates the account, but
    // only when the name check answered "no record" in that time.
    void registerNewUser();
    // The login read found no account.
    void userDoesNotExist();
    // Back from the main menu's account switch: the login form, empty.
    void onReset();

    ScreenObject& canvas() { return canvas_; }

    // Fields
    std::string mainLink;
    ScreenObject* registerUsername = nullptr;
    ScreenObject* registerPassword = nullptr;
    ScreenObject* registerConfirmPassword = nullptr;
    ScreenObject* LoginUsername = nullptr;
    ScreenObject* LoginPassword = nullptr;
    ScreenObject* errorText = nullptr;
    ScreenObject* switchButtonText = nullptr;
    ScreenObject* loginObject = nullptr;
    ScreenObject* registerObject = nullptr;
    ScreenObject* loggingInPanel = nullptr;
    ScreenObject* loggingInText = nullptr;
    ScreenObject* loggingInTextShadow = nullptr;
    ScreenObject* clickSfx = nullptr;
    bool isLogin = false;
    bool soundNow = false;

    // The name scan of the lobby reads names of at most this many characters.
    static constexpr int kUsernameLimit = 30;
    static constexpr double kRegisterDelay = 2.0;

  private:
    // A progress text reads in the neutral colour, an error in red.
    enum class Status { Progress, Error };

    // One press of Register: what was entered then, and how its name check answered.
    struct Registration {
        std::string name;
        std::string password;
        std::optional<ReadResult> check;  // none while unanswered
        // The store tags its answers, so it also honours "only where nothing is stored".
        bool conditional = false;
        // Its two seconds are over: the next answer of the check decides.
        bool due = false;
        int attempt = 0;
    };

    void wireWidgets();
    std::array<ScreenObject*, 5> inputFields() const {
        return {registerUsername, registerPassword, registerConfirmPassword, LoginUsername,
                LoginPassword};
    }
    // Enter in any field submits the form that shows.
    void submitShownForm();
    // Reads the account and tests `credential`: a typed password, or the remembered one.
    // The read carries the owner key: derived from a typed password, remembered otherwise.
    void logIn(const std::string& name, std::string credential, bool remembered);
    void readAccount(int attempt, const std::string& name, std::string credential, bool remembered,
                     std::optional<std::string> ownerKey);
    void checkName(const std::shared_ptr<Registration>& registration);
    void nameChecked(const std::shared_ptr<Registration>& registration, const TaggedUser& answer);
    // Goes on with a registration whose two seconds are over, once its check has answered.
    void continueRegistration(const std::shared_ptr<Registration>& registration);
    // A press, a form switch or a reset: what was being retried is given up.
    int newAttempt();
    // The store did not answer: the connection line shows and `again` runs after the next
    // back-off step.
    void storeUnreachable(std::function<void()> again);
    // The store answered: the connection line goes and the back-off starts over.
    void storeAnswered();
    void setPanelText(const std::string& text);
    void testCredential(const std::string& name, const User& record, std::string credential,
                        bool remembered, std::optional<std::string> ownerKey);
    void loginSucceeded(const std::string& name, const User& record, std::string hashText,
                        std::optional<std::string> ownerKey);
    void wrongPassword();
    // The store hides the account's password from a login without the owner key.
    void passwordNeeded();
    void createAccount(const Registration& registration, std::string hashText,
                       std::string ownerKey);
    // The account's write where nothing is stored yet; `retried`: an earlier try failed.
    void writeNewAccount(int attempt, bool retried);
    void ownAccountOrTaken(int attempt, const std::string& name, const std::string& hashText,
                           const TaggedUser& stored);
    // Writes the own record from the session state, hides this screen, opens the menu and
    // remembers the login.
    // `ownRecordWritten`: the account record is already stored (the conditional write).
    void enterMainMenu(bool ownRecordWritten = false);
    // An error is about `fields`: typing in one of them clears it (no fields: any field).
    void setStatus(const std::string& text, Status kind,
                   std::vector<const ScreenObject*> fields = {});
    void setError(const std::string& text, std::vector<const ScreenObject*> fields = {}) {
        setStatus(text, Status::Error, std::move(fields));
    }
    void setProgress(const std::string& text) { setStatus(text, Status::Progress); }
    void clearStatus() { setStatus("", Status::Progress); }
    void fieldChanged(const ScreenObject* field);
    // The slow password work runs on the platform worker; `done` runs on the main thread.
    void hashPassword(std::string password,
                      std::function<void(std::expected<std::string, std::string>)> done);
    void verifyPassword(std::string hashText, std::string password, std::function<void(bool)> done);
    void deriveOwnerKey(std::string name, std::string password,
                        std::function<void(std::expected<std::string, std::string>)> done);
    void playClick();
    void focusFirstField();

    ControllerContext context_;
    SessionState& session_;
    MainMenuEntry& menu_;
    ScreenObject& canvas_;
    // Shared with the worker's jobs: one under way outlives a closed screen.
    std::shared_ptr<const PasswordHasher> hasher_;
    std::deque<std::shared_ptr<Registration>> registrations_;
    TimerHandle registerNewUserTimer_;
    TimerHandle retryTimer_;
    std::function<void()> retry_;
    RetryBackoff backoff_;
    int attempt_ = 0;
    bool showingUnreachable_ = false;
    std::string panelText_;  // the panel's own text, back once the store answers
    Color progressColor_;
    Color errorColor_;
    bool showingError_ = false;
    std::vector<const ScreenObject*> errorFields_;
};

}  // namespace kl
