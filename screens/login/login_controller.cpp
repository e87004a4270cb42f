/*
 * Takes the player from the login form to the main menu. A typed login derives an owner key on the
 * worker, while a remembered one takes its key from the settings; both then read the account, test
 * the credential and, on a match, fill the shared session before the menu opens. newAttempt raises
 * attempt_, so a callback that compares its own number with it can tell that the player has moved
 * on. A failed read waits in retry_ until the timer or the store's next answer runs it again.
 */
#include "screens/login/login_controller.h"

#include <algorithm>
#include <utility>

#include "platform/background_worker.h"
#include "screens/login/form_widgets.h"
#include "screens/login/login_texts.h"
#include "session/own_records.h"
#include "session/settings_keys.h"

namespace kl {

using namespace login_form;

LoginController::LoginController(const ControllerContext& context, ScreenObject& canvas,
                                 MainMenuEntry& menu, std::unique_ptr<const PasswordHasher> hasher)
    : Controller(context.services),
      mainLink(context.settings.mainLink),
      context_(context),
      session_(context.session),
      menu_(menu),
      canvas_(canvas),
      hasher_(std::move(hasher)) {
    // A widget absent from the template leaves its pointer null, so a pointer is tested before it
    // is dereferenced.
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
    loggingInText = canvas_.findDescendant("LoggingInText");
    loggingInTextShadow = canvas_.findDescendant("LoggingInTextShadow");
    // The template's own wording is kept because the connection message overwrites this label, and
    // newAttempt or storeAnswered puts the wording back.
    if (loggingInText != nullptr && loggingInText->label) {
        panelText_ = loggingInText->label->text;
    }
    if (errorText != nullptr && errorText->label) {
        errorColor_ = errorText->label->color;
        progressColor_ = errorText->label->color;
        // Data entries on the label may override either colour. A missing key, or a value for
        // which fromHtml yields nothing, leaves the label's own colour in place.
        const auto colorOf = [this](const char* key) {
            const auto found = errorText->data.find(key);
            return found == errorText->data.end() ? std::nullopt : Color::fromHtml(found->second);
        };
        errorColor_ = colorOf("errorColor").value_or(errorColor_);
        progressColor_ = colorOf("progressColor").value_or(progressColor_);
    }
    wireWidgets();
    registerNewUserTimer_ = timers_.define([this] { registerNewUser(); });
    retryTimer_ = timers_.define([this] {
        if (retry_) {
            // The retry is moved out and the member emptied before the call, because the call may
            // park a new retry there; emptying it afterwards would lose that one.
            std::function<void()> again = std::move(retry_);
            retry_ = nullptr;
            again();
        }
    });
}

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
            // The field is captured so that fieldChanged can tell whether the edit concerns the
            // error on show.
            field->textInput->onChange(guard([this, field] { fieldChanged(field); }));
        }
    }
    // Only the two username fields are capped, at 30 characters; the password fields get no limit
    // here.
    for (ScreenObject* name : {registerUsername, LoginUsername}) {
        if (name != nullptr && name->textInput) {
            name->textInput->characterLimit = kUsernameLimit;
        }
    }
}

void LoginController::start() {
    services_.app.setRunInBackground(true);
    services_.app.setKeepDisplayAwake(true);
    // The counter is created only when absent, so a stored count survives a restart.
    if (!services_.settings.has(settings_keys::MatchesPlayed)) {
        services_.settings.setInt(settings_keys::MatchesPlayed, 0);
    }
    services_.audio.setMusicVolume(0.0f);
    clearStatus();
    // switchForm flips isLogin, so it must be false here for the login form to appear. soundNow is
    // false around the call to keep this first switch silent.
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
        // The last argument marks the credential as remembered, so logIn uses the saved owner key
        // instead of deriving one.
        logIn(name, settings.getString(settings_keys::LoginPassword), true);
    }
}

// Until the flip near the end, isLogin describes the form being left. If it is true on entry,
// loginObject is hidden, registerObject is shown and the button offers the way back to login. The
// focus call must follow the flip, since it picks the field from the new value.
void LoginController::switchForm() {
    if (soundNow) {
        playClick();
    }
    // A retry waiting for the form being left is given up before its fields are emptied.
    newAttempt();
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
    // The name is tested first, so with both fields empty only the name error shows. These early
    // returns start no new attempt.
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
    // The callbacks keep this number. If a key is being derived for attempt 3 and the player
    // switches forms, attempt_ becomes 4 and the key for 3 is dropped.
    const int attempt = newAttempt();
    setProgress(login_texts::MainMenu);
    if (remembered) {
        // enterMainMenu saved hash text, not the typed password, so the owner key cannot be
        // derived again here. Without a saved key the read goes on with none, which testCredential
        // takes into account.
        Settings& settings = services_.settings;
        std::optional<std::string> ownerKey;
        if (settings.has(settings_keys::LoginOwnerKey)) {
            ownerKey = settings.getString(settings_keys::LoginOwnerKey);
        }
        readAccount(attempt, name, std::move(credential), remembered, std::move(ownerKey));
        return;
    }
    // A store with owned records shows the account's password hash only to its owner key.
    deriveOwnerKey(
        name, credential,
        guard([this, attempt, name, credential](std::expected<std::string, std::string> ownerKey) {
            if (attempt != attempt_) {
                return;
            }
            if (!ownerKey) {
                setError(login_texts::HashFailed);
                return;
            }
            readAccount(attempt, name, credential, false, std::move(*ownerKey));
        }));
}

void LoginController::readAccount(int attempt, const std::string& name, std::string credential,
                                  bool remembered, std::optional<std::string> ownerKey) {
    // The key is presented before the read because the store may withhold the password from a
    // reader without it.
    context_.store.presentOwnerKey(mainLink, name, ownerKey.value_or(""));
    context_.store.readUser(
        mainLink, name, guard([this, name, credential, remembered, ownerKey](User record) {
            // This comes before the test because it can write a progress text, which would
            // otherwise replace the error the test sets. A missing record is an answer too and
            // follows the same order.
            storeAnswered();
            testCredential(name, record, credential, remembered, ownerKey);
        }),
        guard([this, attempt, name, credential, remembered, ownerKey](ReadResult result) {
            if (result == ReadResult::Missing) {
                storeAnswered();
                userDoesNotExist();
                return;
            }
            // A failed read says nothing about the account: the same login is tried again,
            // unless the player has moved on meanwhile.
            if (attempt == attempt_) {
                // The retry keeps its attempt number. Going through logIn again would call
                // newAttempt, which resets the back-off, so the waits would start over after each
                // failure.
                storeUnreachable([this, attempt, name, credential, remembered, ownerKey] {
                    readAccount(attempt, name, credential, remembered, ownerKey);
                });
            }
        }));
}

// Chooses the test by the form of the texts. Remembered hash text is compared directly, a password
// against stored hash text goes to the hasher, and what remains needs equal plain text. A
// remembered credential that is not hash text is tested like a typed one.
void LoginController::testCredential(const std::string& name, const User& record,
                                     std::string credential, bool remembered,
                                     std::optional<std::string> ownerKey) {
    const std::string stored = record.Password.value_or("");
    // A remembered credential is the account's hash text itself.
    if (remembered && isPasswordHashText(credential)) {
        // With neither a password in the record nor an owner key, the credential cannot be judged,
        // so the player is asked to type the password, from which logIn can derive the key. With a
        // key present, a missing password counts as a wrong one.
        if (!record.Password && !ownerKey) {
            passwordNeeded();
            return;
        }
        if (record.Password && stored == credential) {
            loginSucceeded(name, record, stored, std::move(ownerKey));
        } else {
            wrongPassword();
        }
        return;
    }
    if (isPasswordHashText(stored)) {
        // The callback holds copies of the record and texts, because the references passed in may
        // be gone when the worker finishes.
        verifyPassword(stored, std::move(credential),
                       guard([this, name, record, stored, ownerKey](bool match) {
                           if (match) {
                               loginSucceeded(name, record, stored, ownerKey);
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
    hashPassword(
        std::move(credential),
        guard([this, name, record, ownerKey](std::expected<std::string, std::string> hashed) {
            if (!hashed) {
                // An automatic login may have put the panel up, and it would cover the error and
                // the form.
                show(loggingInPanel, false);
                setError(login_texts::HashFailed);
                return;
            }
            loginSucceeded(name, record, std::move(*hashed), ownerKey);
        }));
}

// The session must be complete before enterMainMenu, which builds the account record from it and
// then saves the name, hash text and owner key from it.
void LoginController::loginSucceeded(const std::string& name, const User& record,
                                     std::string hashText, std::optional<std::string> ownerKey) {
    session_.username = name;
    session_.isOnline = true;
    session_.coins = record.Coins;
    session_.password = std::move(hashText);
    session_.ownerKey = std::move(ownerKey);
    enterMainMenu();
}

void LoginController::wrongPassword() {
    setError(login_texts::WrongPassword, {LoginPassword});
    // After a failed automatic login the player must be able to type the password.
    show(loggingInPanel, false);
}

void LoginController::passwordNeeded() {
    setError(login_texts::PasswordNeeded, {LoginPassword});
    show(loggingInPanel, false);
    // Focus is asked for after the panel is hidden, since focusFirstField does nothing while the
    // panel shows.
    focusFirstField();
}

void LoginController::userDoesNotExist() {
    show(loggingInPanel, false);
    setError(login_texts::NoSuchUser, {LoginUsername});
}

// The login is remembered only after the menu has opened. If opening fails, the canvas stays
// active and the saved login keeps its earlier values, though the session is already filled and
// the record write already issued.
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
    if (session_.ownerKey) {
        services_.settings.setString(settings_keys::LoginOwnerKey, *session_.ownerKey);
    } else {
        // Removing the setting keeps a key left by an earlier account from being paired with this
        // one.
        services_.settings.remove(settings_keys::LoginOwnerKey);
    }
}

// Forcing isLogin to false makes switchForm end on the login form, whichever form was last used.
// Its own focus request is ignored if the panel is still up, so focus is requested again once the
// panel is hidden.
void LoginController::onReset() {
    newAttempt();
    clearStatus();
    isLogin = false;
    switchForm();
    show(loggingInPanel, false);
    focusFirstField();
}

int LoginController::newAttempt() {
    timers_.cancel(retryTimer_);
    retry_ = nullptr;
    backoff_.reset();
    // The panel text is put back only if the connection message had replaced it.
    if (showingUnreachable_) {
        showingUnreachable_ = false;
        setPanelText(panelText_);
    }
    return ++attempt_;
}

void LoginController::storeUnreachable(std::function<void()> again) {
    showingUnreachable_ = true;
    setProgress(login_texts::StoreUnreachable);
    // The automatic login's panel covers the status line: it says the same.
    setPanelText(login_texts::StoreUnreachable);
    retry_ = std::move(again);
    // A new retry replaces the one held before. Cancelling first keeps a wait already running from
    // firing early for the new one.
    timers_.cancel(retryTimer_);
    timers_.invoke(retryTimer_, backoff_.next());
}

// Resets the back-off on every answer, but touches the texts and the waiting retry only if the
// connection message was showing.
void LoginController::storeAnswered() {
    backoff_.reset();
    if (!showingUnreachable_) {
        return;
    }
    // The flag drops before the retry runs, so an answer arriving during that call leaves at the
    // check above.
    showingUnreachable_ = false;
    setPanelText(panelText_);
    setProgress(login_texts::MainMenu);
    // The store is back: what waits for its next try need not wait any longer.
    if (retry_) {
        timers_.cancel(retryTimer_);
        std::function<void()> again = std::move(retry_);
        retry_ = nullptr;
        again();
    }
}

void LoginController::setPanelText(const std::string& text) {
    setTextWithShadow(loggingInText, loggingInTextShadow, text);
}

void LoginController::submitShownForm() {
    // Enter must not start another login while the panel covers the form, nor act once the canvas
    // is hidden.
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
    // Each message replaces the error state of the last one. clearStatus passes an empty progress
    // text, so afterwards typing has no error to clear.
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
    // After the empty-username error, typing in LoginPassword leaves the message and typing in
    // LoginUsername clears it. A hashing error names no field, so an edit in whichever field
    // clears it.
    if (errorFields_.empty() || std::ranges::find(errorFields_, field) != errorFields_.end()) {
        clearStatus();
    }
}

namespace {

// Runs `work` (the hasher's slow part) on the platform worker; `done` gets its result on the
// main thread.
template <class Work, class Done>
void onWorker(BackgroundWorker& worker, Work work, Done done) {
    // The outer function runs the work on the worker and returns a second one that carries the
    // result to `done`. Both are mutable so that the captured values can be moved on instead of
    // copied.
    worker.submit(
        [work = std::move(work), done = std::move(done)]() mutable -> BackgroundWorker::MainTask {
            return [done = std::move(done), result = work()]() mutable { done(std::move(result)); };
        });
}

}  // namespace

void LoginController::hashPassword(
    std::string password, std::function<void(std::expected<std::string, std::string>)> done) {
    // The work captures the shared hasher rather than the controller, so no controller state is
    // touched off the main thread.
    onWorker(
        services_.worker,
        [hasher = hasher_, password = std::move(password)] { return hasher->hash(password); },
        std::move(done));
}

void LoginController::verifyPassword(std::string hashText, std::string password,
                                     std::function<void(bool)> done) {
    onWorker(
        services_.worker,
        [hasher = hasher_, hashText = std::move(hashText), password = std::move(password)] {
            return hasher->verify(hashText, password);
        },
        std::move(done));
}

void LoginController::deriveOwnerKey(
    std::string name, std::string password,
    std::function<void(std::expected<std::string, std::string>)> done) {
    // The name and password are moved into the job, which therefore does not depend on the
    // caller's strings while it waits.
    onWorker(
        services_.worker,
        [hasher = hasher_, name = std::move(name), password = std::move(password)] {
            return hasher->ownerKey(name, password);
        },
        std::move(done));
}

void LoginController::playClick() {
    if (clickSfx != nullptr) {
        clickSfx->playSound();
    }
}

// Callers must set isLogin and the forms' visibility first. The request is dropped if the field is
// missing or hidden, the canvas is inactive or the panel covers the form.
void LoginController::focusFirstField() {
    ScreenObject* first = isLogin ? LoginUsername : registerUsername;
    if (canvas_.activeInHierarchy() && showing(first) && !showing(loggingInPanel)) {
        services_.scene.focusInput(first);
    }
}

}  // namespace kl
