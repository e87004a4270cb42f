#include "screens/login/login_controller.h"
#include "session/own_records.h"

#include <algorithm>
#include <utility>

#include "screens/login/login_texts.h"
#include "session/settings_keys.h"

namespace kl {

LoginController::LoginController(const ControllerContext& context, ScreenObject& canvas,
                                 MainMenuEntry& menu, std::unique_ptr<const PasswordHasher> hasher)
    : Controller(context.services),
      mainLink(context.settings.mainLink),
      context_(context),
      session_(context.session),
      menu_(menu),
      canvas_(canvas),
      worker_(context.services.queue, std::move(hasher)) {
    registerUsername = canvas_.findDescendant("RegisterUsername");
    registerPassword = canvas_.findDescendant("RegisterPassword");
    registerConfirmPassword = canvas_.findDescendant("RegisterConfirmPassword");
    LoginUsername = canvas_.findDescendant("LoginUsername");
    LoginPassword = canvas_.findDescendant("LoginPassword");
    errorText = canvas_.findDescendant("ErrorText");
    switchButtonText = canvas_.findDescendant("SwitchButtonText");
    loginObject = canvas_.findDescendant("LoginObject");
    registerObject = canvas_.findDescendant("RegisterObject");
    loggingInPanel = canvas_.findDescendant("LoggingInPanel");
    clickSfx = canvas_.findDescendant("ClickSfx");
    if (errorText != nullptr && errorText->label) {
        errorColor_ = errorText->label->color;
        progressColor_ = errorText->label->color;
        const auto colorOf = [this](const char* key) {
            const auto found = errorText->data.find(key);
            return found == errorText->data.end() ? std::nullopt : Color::fromHtml(found->second);
        };
        errorColor_ = colorOf("errorColor").value_or(errorColor_);
        progressColor_ = colorOf("progressColor").value_or(progressColor_);
    }
    wireWidgets();
    registerNewUserTimer_ = timers_.define([this] { registerNewUser(); });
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

void LoginController::wireWidgets() {
    const auto onClick = [this](const char* name, auto operation) {
        if (ScreenObject* o = canvas_.findDescendant(name); o != nullptr && o->button) {
            o->button->onClick(guard(operation));
        }
    };
    onClick("LoginButton", [this] { onLoginClick(); });
    onClick("RegisterButton", [this] { onRegisterClick(); });
    onClick("SwitchButton", [this] { switchForm(); });
    for (ScreenObject* field : inputFields()) {
        if (field != nullptr && field->textInput) {
            field->textInput->onSubmit(guard([this] { submitShownForm(); }));
            field->textInput->onChange(guard([this, field] { fieldChanged(field); }));
        }
    }
    for (ScreenObject* name : {registerUsername, LoginUsername}) {
        if (name != nullptr && name->textInput) {
            name->textInput->characterLimit = kUsernameLimit;
        }
    }
}

void LoginController::start() {
    services_.app.setRunInBackground(true);
    services_.app.setKeepDisplayAwake(true);
    if (!services_.settings.has(settings_keys::MatchesPlayed)) {
        services_.settings.setInt(settings_keys::MatchesPlayed, 0);
    }
    services_.audio.setMusicVolume(0.0f);
    clearStatus();
    isLogin = false;
    soundNow = false;
    switchForm();
    soundNow = true;

    Settings& settings = services_.settings;
    if (settings.has(settings_keys::LoginUsername) && settings.has(settings_keys::LoginPassword)) {
        show(loggingInPanel, true);
        const std::string name = settings.getString(settings_keys::LoginUsername);
        if (LoginUsername != nullptr && LoginUsername->textInput) {
            LoginUsername->textInput->text = name;
        }
        // The panel covers the form: typing goes nowhere until the login is decided.
        services_.scene.focusInput(nullptr);
        logIn(name, settings.getString(settings_keys::LoginPassword), true);
    }
}

void LoginController::switchForm() {
    if (soundNow) {
        playClick();
    }
    for (ScreenObject* field : inputFields()) {
        clearInput(field);
    }
    clearStatus();
    show(loginObject, !isLogin);
    show(registerObject, isLogin);
    if (switchButtonText != nullptr && switchButtonText->label) {
        switchButtonText->label->text = isLogin ? login_texts::ToLogin : login_texts::ToRegister;
    }
    isLogin = !isLogin;
    focusFirstField();
}

void LoginController::onLoginClick() {
    if (!showing(loggingInPanel)) {
        playClick();
    }
    const std::string name = textOf(LoginUsername);
    std::string password = textOf(LoginPassword);
    if (name.empty()) {
        setError(login_texts::UsernameEmpty, {LoginUsername});
        return;
    }
    if (password.empty()) {
        setError(login_texts::PasswordEmpty, {LoginPassword});
        return;
    }
    logIn(name, std::move(password), false);
}

void LoginController::logIn(const std::string& name, std::string credential, bool remembered) {
    setProgress(login_texts::MainMenu);
    context_.store.readUser(
        mainLink, name,
        guard([this, name, credential = std::move(credential), remembered](User record) {
            testCredential(name, record, credential, remembered);
        }),
        guard([this](ReadResult) { userDoesNotExist(); }));
}

void LoginController::testCredential(const std::string& name, const User& record,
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
                         show(loggingInPanel, false);
                         setError(login_texts::HashFailed);
                         return;
                     }
                     loginSucceeded(name, record, std::move(*hashed));
                 }));
}

void LoginController::loginSucceeded(const std::string& name, const User& record,
                                     std::string hashText) {
    session_.username = name;
    session_.isOnline = true;
    session_.coins = record.Coins;
    session_.password = std::move(hashText);
    enterMainMenu();
}

void LoginController::wrongPassword() {
    setError(login_texts::WrongPassword, {LoginPassword});
    // After a failed automatic login the player must be able to type the password.
    show(loggingInPanel, false);
}

void LoginController::userDoesNotExist() {
    show(loggingInPanel, false);
    setError(login_texts::NoSuchUser, {LoginUsername});
}

void LoginController::onRegisterClick() {
    playClick();
    auto registration = std::make_shared<Registration>();
    registration->name = textOf(registerUsername);
    registration->password = textOf(registerPassword);
    if (registration->name.empty()) {
        setError(login_texts::UsernameEmpty, {registerUsername});
        return;
    }
    if (registration->password.empty() || textOf(registerConfirmPassword).empty()) {
        setError(login_texts::PasswordEmpty, {registerPassword, registerConfirmPassword});
        return;
    }
    if (registration->password != textOf(registerConfirmPassword)) {
        setError(login_texts::PasswordsDiffer, {registerPassword, registerConfirmPassword});
        return;
    }
    // The name is free only when the store answers "no record"; a failure is not an answer.
    context_.store.readUserTagged(mainLink, registration->name,
                                  guard([this, registration](TaggedUser answer) {
                                      if (answer.result == ReadResult::Found) {
                                          setError(login_texts::UsernameTaken, {registerUsername});
                                      }
                                      if (!registration->check) {
                                          registration->check = answer.result;
                                          registration->conditional = !answer.etag.empty();
                                      }
                                  }));
    setProgress(login_texts::MainMenu);
    registrations_.push_back(registration);
    timers_.invoke(registerNewUserTimer_, kRegisterDelay);
}

void LoginController::registerNewUser() {
    if (registrations_.empty()) {
        return;
    }
    // Every press waits the same delay, so the oldest press is the one due now.
    const std::shared_ptr<Registration> registration = registrations_.front();
    registrations_.pop_front();
    if (registration->check == ReadResult::Found) {
        return;  // "Username already exists" stays
    }
    if (registration->check != ReadResult::Missing) {
        setError(login_texts::NameNotChecked, {registerUsername});
        return;
    }
    worker_.hash(registration->password,
                 guard([this, registration](std::expected<std::string, std::string> hashed) {
                     if (!hashed) {
                         setError(login_texts::HashFailed);
                         return;
                     }
                     createAccount(*registration, std::move(*hashed));
                 }));
    registration->password.clear();
}

void LoginController::createAccount(const Registration& registration, std::string hashText) {
    session_.coins = 200;
    session_.isOnline = true;
    session_.password = std::move(hashText);
    session_.username = registration.name;
    if (!registration.conditional) {
        enterMainMenu();
        return;
    }
    // Another device may have taken the name since the check: the account is created only
    // where nothing is stored yet.
    setProgress(login_texts::MainMenu);
    context_.store.writeIf(mainLink, session_.username, ownAccountRecord(session_),
                           WriteCondition::nothingStored(), guard([this](WriteAnswer answer) {
                               switch (answer.outcome) {
                                   case WriteAnswer::Outcome::Written:
                                       enterMainMenu(true);
                                       break;
                                   case WriteAnswer::Outcome::Conflict:
                                       setError(login_texts::UsernameTaken, {registerUsername});
                                       break;
                                   case WriteAnswer::Outcome::Failed:
                                       setError(login_texts::NameNotChecked, {registerUsername});
                                       break;
                               }
                           }));
}

void LoginController::enterMainMenu(bool ownRecordWritten) {
    if (!ownRecordWritten) {
        context_.store.write(mainLink, session_.username, ownAccountRecord(session_));
    }
    context_.ads.loggedIn();
    // A menu that cannot be made leaves the player here, told so, instead of on no screen.
    if (auto shown = menu_.showMainMenu(); !shown) {
        services_.log.write("login: cannot open the main menu: " + shown.error());
        show(loggingInPanel, false);
        setError("The main menu could not be opened");
        return;
    }
    canvas_.setActive(false);
    services_.scene.focusInput(nullptr);
    menu_.reset();
    services_.settings.setString(settings_keys::LoginUsername, session_.username);
    services_.settings.setString(settings_keys::LoginPassword, session_.password.value_or(""));
}

void LoginController::onReset() {
    clearStatus();
    isLogin = false;
    switchForm();
    show(loggingInPanel, false);
    focusFirstField();
}

void LoginController::submitShownForm() {
    if (showing(loggingInPanel) || !canvas_.activeInHierarchy()) {
        return;
    }
    if (isLogin) {
        onLoginClick();
    } else {
        onRegisterClick();
    }
}

void LoginController::setStatus(const std::string& text, Status kind,
                                std::vector<const ScreenObject*> fields) {
    showingError_ = kind == Status::Error && !text.empty();
    errorFields_ = std::move(fields);
    if (errorText != nullptr && errorText->label) {
        errorText->label->text = text;
        errorText->label->color = kind == Status::Error ? errorColor_ : progressColor_;
        services_.scene.markChanged();
    }
}

void LoginController::fieldChanged(const ScreenObject* field) {
    if (!showingError_) {
        return;  // a progress text stays until its step ends
    }
    if (errorFields_.empty() || std::ranges::find(errorFields_, field) != errorFields_.end()) {
        clearStatus();
    }
}

void LoginController::playClick() {
    if (clickSfx != nullptr) {
        clickSfx->playSound();
    }
}

void LoginController::focusFirstField() {
    ScreenObject* first = isLogin ? LoginUsername : registerUsername;
    if (canvas_.activeInHierarchy() && showing(first) && !showing(loggingInPanel)) {
        services_.scene.focusInput(first);
    }
}

}  // namespace kl
