/*
 * Runs two flows that both end in enterMainMenu. A login reads the account record, tests the
 * credential against the stored text, either directly or through the password worker, and copies
 * the record's coins into the static state. A registration reads the record too, but waits for a
 * timer and goes on only if that read reported no record. Store and worker results arrive in
 * callbacks, so each flow carries along what was entered instead of reading the input fields
 * again. Start must run before the first click, since it brings isLogin in line with the form on
 * show.
 */
#include "accounts/register_login.h"

#include <utility>

#include "accounts/login_texts.h"
#include "lobby/connecting.h"
#include "lobby/settings_keys.h"

namespace kl {

RegisterLogin::RegisterLogin(const ControllerContext& context, ScreenObject& canvas,
                             MainMenuEntry& menu, std::unique_ptr<const PasswordHasher> hasher)
    : Controller(context.services),
      MainMenu(menu),
      MainLink(context.settings.MainLink),
      context_(context),
      canvas_(canvas),
      worker_(context.services.queue, std::move(hasher)) {
    RegisterUsername = canvas_.findDescendant("RegisterUsername");
    RegisterPassword = canvas_.findDescendant("RegisterPassword");
    RegisterConfirmPassword = canvas_.findDescendant("RegisterConfirmPassword");
    LoginUsername = canvas_.findDescendant("LoginUsername");
    LoginPassword = canvas_.findDescendant("LoginPassword");
    ErrorText = canvas_.findDescendant("ErrorText");
    SwitchButtonText = canvas_.findDescendant("SwitchButtonText");
    LoginObject = canvas_.findDescendant("LoginObject");
    RegisterObject = canvas_.findDescendant("RegisterObject");
    LoggingInPanel = canvas_.findDescendant("LoggingInPanel");
    clickSfx = canvas_.findDescendant("ClickSfx");
    wireWidgets();
    // The name given here must match the one OnRegisterClick passes to invoke.
    timers_.define("RegisterNewUser", [this] { RegisterNewUser(); });
}

namespace {

std::string textOf(const ScreenObject* input) {
    return input != nullptr && input->textInput ? input->textInput->text : std::string();
}

void clearInput(ScreenObject* input) {
    if (input != nullptr && input->textInput) {
        input->textInput->text.clear();
    }
}

void show(ScreenObject* object, bool shown) {
    if (object != nullptr) {
        object->setActive(shown);
    }
}

bool showing(const ScreenObject* object) {
    return object != nullptr && object->activeSelf();
}

}  // namespace

void RegisterLogin::wireWidgets() {
    const auto onClick = [this](const char* name, auto operation) {
        if (ScreenObject* o = canvas_.findDescendant(name); o != nullptr && o->button) {
            o->button->onClick(guard(operation));
        }
    };
    onClick("LoginButton", [this] { OnLoginClick(); });
    onClick("RegisterButton", [this] { OnRegisterClick(); });
    onClick("SwitchButton", [this] { Switch(); });
    for (ScreenObject* field : inputFields()) {
        if (field != nullptr && field->textInput) {
            field->textInput->onSubmit(guard([this] { submitShownForm(); }));
        }
    }
    for (ScreenObject* name : {RegisterUsername, LoginUsername}) {
        if (name != nullptr && name->textInput) {
            name->textInput->characterLimit = kUsernameLimit;
        }
    }
}

void RegisterLogin::Start() {
    services_.app.setRunInBackground(true);
    services_.app.setKeepDisplayAwake(true);
    if (!services_.settings.has(settings_keys::MatchesPlayed)) {
        services_.settings.setInt(settings_keys::MatchesPlayed, 0);
    }
    services_.audio.setMusicVolume(0.0f);
    setErrorText("");
    // Switch flips isLogin, so starting from false ends with the login form shown and isLogin
    // true. soundNow stays false around the call to keep the click sound out of startup.
    isLogin = false;
    soundNow = false;
    Switch();
    soundNow = true;

    Settings& settings = services_.settings;
    // Both keys must be there; enterMainMenu writes them as a pair. The panel goes up before
    // logIn, and each way the login can fail takes it down again. After a success it stays up
    // inside the hidden canvas until OnReset.
    if (settings.has(settings_keys::LoginUsername) && settings.has(settings_keys::LoginPassword)) {
        show(LoggingInPanel, true);
        const std::string name = settings.getString(settings_keys::LoginUsername);
        if (LoginUsername != nullptr && LoginUsername->textInput) {
            LoginUsername->textInput->text = name;
        }
        // The panel covers the form: typing goes nowhere until the login is decided.
        services_.scene.focusInput(nullptr);
        logIn(name, settings.getString(settings_keys::LoginPassword), true);
    }
}

void RegisterLogin::Switch() {
    if (soundNow) {
        playClick();
    }
    for (ScreenObject* field : inputFields()) {
        clearInput(field);
    }
    setErrorText("");
    // isLogin still describes the old form until the flip below: with true, the login form hides,
    // the registration form shows and the button offers the way back to login. focusFirstField
    // needs the new value, so it comes after the flip.
    show(LoginObject, !isLogin);
    show(RegisterObject, isLogin);
    if (SwitchButtonText != nullptr && SwitchButtonText->label) {
        SwitchButtonText->label->text = isLogin ? login_texts::ToLogin : login_texts::ToRegister;
    }
    isLogin = !isLogin;
    focusFirstField();
}

void RegisterLogin::OnLoginClick() {
    if (!showing(LoggingInPanel)) {
        playClick();
    }
    const std::string name = textOf(LoginUsername);
    std::string password = textOf(LoginPassword);
    if (name.empty()) {
        setErrorText(login_texts::UsernameEmpty);
        return;
    }
    if (password.empty()) {
        setErrorText(login_texts::PasswordEmpty);
        return;
    }
    logIn(name, std::move(password), false);
}

void RegisterLogin::logIn(const std::string& name, std::string credential, bool remembered) {
    setErrorText(login_texts::Connecting);
    // The name and credential travel inside the callback, so edits to the fields during the read
    // change nothing. The second callback treats each ReadResult alike, a failed read as much as a
    // missing record.
    context_.store.readUser(
        MainLink, name,
        guard([this, name, credential = std::move(credential), remembered](User record) {
            testCredential(name, record, credential, remembered);
        }),
        guard([this](ReadResult) { UserDoesNotExist(); }));
}

void RegisterLogin::testCredential(const std::string& name, const User& record,
                                   std::string credential, bool remembered) {
    const std::string stored = record.Password.value_or("");
    // A remembered credential is the account's hash text itself.
    if (remembered && isPasswordHashText(credential)) {
        if (record.Password && stored == credential) {
            loginSucceeded(name, record, stored);
        } else {
            wrongPassword();
        }
        return;
    }
    if (isPasswordHashText(stored)) {
        worker_.verify(stored, std::move(credential),
                       guard([this, name, record, stored](bool match) {
                           if (match) {
                               loginSucceeded(name, record, stored);
                           } else {
                               wrongPassword();
                           }
                       }));
        return;
    }
    // A password another client stored in the clear: exactly that text logs in, and the
    // login's record write replaces it by hash text. No text at all matches nothing.
    if (!record.Password || credential.empty() || stored != credential) {
        wrongPassword();
        return;
    }
    worker_.hash(std::move(credential),
                 guard([this, name, record](std::expected<std::string, std::string> hashed) {
                     if (!hashed) {
                         show(LoggingInPanel, false);
                         setErrorText(login_texts::HashFailed);
                         return;
                     }
                     loginSucceeded(name, record, std::move(*hashed));
                 }));
}

void RegisterLogin::loginSucceeded(const std::string& name, const User& record,
                                   std::string hashText) {
    // enterMainMenu reads Connecting::Username and Password, so both are set before the call.
    Connecting::Username = name;
    isOnline = true;
    Coins = record.Coins;
    Password = std::move(hashText);
    enterMainMenu();
}

void RegisterLogin::wrongPassword() {
    setErrorText(login_texts::WrongPassword);
    // After a failed automatic login the player must be able to type the password.
    show(LoggingInPanel, false);
}

void RegisterLogin::UserDoesNotExist() {
    show(LoggingInPanel, false);
    setErrorText(login_texts::NoSuchUser);
}

void RegisterLogin::OnRegisterClick() {
    playClick();
    // Shared by the read callbacks, the waiting list and later the hash callback, whichever ends
    // last. Each press gets its own, so a second press cannot change the name or answer of the
    // first.
    auto registration = std::make_shared<Registration>();
    registration->name = textOf(RegisterUsername);
    registration->password = textOf(RegisterPassword);
    if (registration->name.empty()) {
        setErrorText(login_texts::UsernameEmpty);
        return;
    }
    if (registration->password.empty() || textOf(RegisterConfirmPassword).empty()) {
        setErrorText(login_texts::PasswordEmpty);
        return;
    }
    if (registration->password != textOf(RegisterConfirmPassword)) {
        setErrorText(login_texts::PasswordsDiffer);
        return;
    }
    // The name is free only when the store answers "no record"; a failure is not an answer.
    context_.store.readUser(MainLink, registration->name, guard([this, registration](const User&) {
                                registration->check = ReadResult::Found;
                                setErrorText(login_texts::UsernameTaken);
                            }),
                            guard([registration](ReadResult result) {
                                // An answer already noted is kept, so a Found cannot be turned
                                // into another result here.
                                if (!registration->check) {
                                    registration->check = result;
                                }
                            }));
    setErrorText(login_texts::Connecting);
    registrations_.push_back(registration);
    timers_.invoke("RegisterNewUser", kRegisterDelay);
}

void RegisterLogin::RegisterNewUser() {
    if (registrations_.empty()) {
        return;
    }
    // Every press waits the same delay, so the oldest press is the one due now.
    const std::shared_ptr<Registration> registration = registrations_.front();
    registrations_.pop_front();
    if (registration->check == ReadResult::Found) {
        return;  // "Username already exists" stays
    }
    // An unanswered check is an empty optional, which compares unequal to Missing. So a read
    // slower than the 2 seconds and a failed read both end here, and a late answer no longer
    // creates the account.
    if (registration->check != ReadResult::Missing) {
        setErrorText(login_texts::NameNotChecked);
        return;
    }
    worker_.hash(registration->password,
                 guard([this, registration](std::expected<std::string, std::string> hashed) {
                     if (!hashed) {
                         setErrorText(login_texts::HashFailed);
                         return;
                     }
                     createAccount(*registration, std::move(*hashed));
                 }));
    // createAccount needs only the name from the Registration, so the plain password does not stay
    // in it while the hash callback holds it.
    registration->password.clear();
}

void RegisterLogin::createAccount(const Registration& registration, std::string hashText) {
    Coins = 200;
    isOnline = true;
    Password = std::move(hashText);
    Connecting::Username = registration.name;
    enterMainMenu();
}

void RegisterLogin::enterMainMenu() {
    canvas_.setActive(false);
    services_.scene.focusInput(nullptr);
    context_.store.write(MainLink, Connecting::Username, User());
    MainMenu.showMainMenu();
    MainMenu.Reset();
    // The settings saved here are what Start looks for at the next launch; the value under
    // LoginPassword is the hash text, not what was typed.
    services_.settings.setString(settings_keys::LoginUsername, Connecting::Username);
    services_.settings.setString(settings_keys::LoginPassword, Password.value_or(""));
}

void RegisterLogin::OnReset() {
    setErrorText("");
    isLogin = false;
    // As in Start, false before Switch ends in the login form. Switch cannot set the focus if the
    // panel is still up from an automatic login, so the focus is set again once the panel is
    // hidden.
    Switch();
    show(LoggingInPanel, false);
    focusFirstField();
}

void RegisterLogin::submitShownForm() {
    // Enter does nothing while the automatic login is undecided or the screen is hidden, as after
    // entering the menu.
    if (showing(LoggingInPanel) || !canvas_.activeInHierarchy()) {
        return;
    }
    if (isLogin) {
        OnLoginClick();
    } else {
        OnRegisterClick();
    }
}

void RegisterLogin::setErrorText(const std::string& text) {
    if (ErrorText != nullptr && ErrorText->label) {
        ErrorText->label->text = text;
        services_.scene.markChanged();
    }
}

void RegisterLogin::playClick() {
    if (clickSfx != nullptr) {
        clickSfx->playSound();
    }
}

void RegisterLogin::focusFirstField() {
    ScreenObject* first = isLogin ? LoginUsername : RegisterUsername;
    if (canvas_.activeInHierarchy() && showing(first) && !showing(LoggingInPanel)) {
        services_.scene.focusInput(first);
    }
}

}  // namespace kl
