// Registration: the name check, the wait of two seconds, and the creation of the account.

#include "screens/login/login_controller.h"

#include <utility>

#include "screens/login/form_widgets.h"
#include "screens/login/login_texts.h"
#include "session/own_records.h"

namespace kl {

using namespace login_form;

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
    registration->attempt = newAttempt();
    checkName(registration);
    setProgress(login_texts::MainMenu);
    registrations_.push_back(registration);
    timers_.invoke(registerNewUserTimer_, kRegisterDelay);
}

void LoginController::checkName(const std::shared_ptr<Registration>& registration) {
    context_.store.readUserTagged(
        mainLink, registration->name,
        guard([this, registration](TaggedUser answer) { nameChecked(registration, answer); }));
}

void LoginController::nameChecked(const std::shared_ptr<Registration>& registration,
                                  const TaggedUser& answer) {
    if (answer.result != ReadResult::Failed) {
        storeAnswered();
    }
    if (answer.result == ReadResult::Found) {
        setError(login_texts::UsernameTaken, {registerUsername});
    }
    registration->check = answer.result;
    registration->conditional = !answer.etag.empty();
    if (registration->due) {
        continueRegistration(registration);
    }
}

void LoginController::registerNewUser() {
    if (registrations_.empty()) {
        return;
    }
    // Every press waits the same delay, so the oldest press is the one due now.
    const std::shared_ptr<Registration> registration = registrations_.front();
    registrations_.pop_front();
    registration->due = true;
    continueRegistration(registration);
}

void LoginController::continueRegistration(const std::shared_ptr<Registration>& registration) {
    if (!registration->check) {
        return;  // the check's answer goes on with it; "Connecting..." stays meanwhile
    }
    switch (*registration->check) {
        case ReadResult::Found:
            return;  // "Username already exists" stays
        case ReadResult::Failed:
            // Nothing is written without a clear "no record": the name is checked again
            // once the store can be reached, unless the player has moved on.
            if (registration->attempt == attempt_) {
                registration->check.reset();
                storeUnreachable([this, registration] { checkName(registration); });
            }
            return;
        case ReadResult::Missing:
            break;
    }
    registration->due = false;
    // The hash text goes into the record; the owner key, made from the same password,
    // registers the account as this device's with a store that keeps owned records.
    hashPassword(
        registration->password, guard([this, registration, password = registration->password](
                                          std::expected<std::string, std::string> hashed) {
            if (!hashed) {
                setError(login_texts::HashFailed);
                return;
            }
            deriveOwnerKey(registration->name, password,
                           guard([this, registration, hashText = std::move(*hashed)](
                                     std::expected<std::string, std::string> ownerKey) mutable {
                               if (!ownerKey) {
                                   setError(login_texts::HashFailed);
                                   return;
                               }
                               createAccount(*registration, std::move(hashText),
                                             std::move(*ownerKey));
                           }));
        }));
    registration->password.clear();
}

void LoginController::createAccount(const Registration& registration, std::string hashText,
                                    std::string ownerKey) {
    session_.coins = 200;
    session_.isOnline = true;
    session_.password = std::move(hashText);
    session_.username = registration.name;
    context_.store.presentOwnerKey(mainLink, registration.name, ownerKey);
    session_.ownerKey = std::move(ownerKey);
    if (!registration.conditional) {
        enterMainMenu();
        return;
    }
    // Another device may have taken the name since the check: the account is created only
    // where nothing is stored yet.
    setProgress(login_texts::MainMenu);
    writeNewAccount(registration.attempt, false);
}

void LoginController::writeNewAccount(int attempt, bool retried) {
    const std::string name = session_.username;
    const std::string hashText = session_.password.value_or("");
    context_.store.writeIf(
        mainLink, name, ownAccountRecord(session_), WriteCondition::nothingStored(),
        guard([this, attempt, retried, name, hashText](WriteAnswer answer) {
            switch (answer.outcome) {
                case WriteAnswer::Outcome::Written:
                    storeAnswered();
                    enterMainMenu(true);
                    return;
                case WriteAnswer::Outcome::Conflict:
                    storeAnswered();
                    if (!retried) {
                        setError(login_texts::UsernameTaken, {registerUsername});
                    } else {
                        // An earlier try may have been stored though its answer was lost: the
                        // account is ours when it holds this registration's hash text.
                        ownAccountOrTaken(attempt, name, hashText, answer.current);
                    }
                    return;
                case WriteAnswer::Outcome::Refused:
                    // The store keeps this name for another owner (an account deleted since,
                    // say): it is not free.
                    storeAnswered();
                    services_.log.write("login: registration of " + name +
                                        " refused: " + answer.reason);
                    setError(login_texts::UsernameTaken, {registerUsername});
                    return;
                case WriteAnswer::Outcome::Failed:
                    if (attempt == attempt_) {
                        storeUnreachable([this, attempt] { writeNewAccount(attempt, true); });
                    }
                    return;
            }
        }));
}

void LoginController::ownAccountOrTaken(int attempt, const std::string& name,
                                        const std::string& hashText, const TaggedUser& stored) {
    if (stored.result == ReadResult::Found) {
        if (stored.record.Password == hashText) {
            enterMainMenu(true);
        } else {
            setError(login_texts::UsernameTaken, {registerUsername});
        }
        return;
    }
    if (stored.result == ReadResult::Missing) {
        writeNewAccount(attempt, true);  // gone again meanwhile
        return;
    }
    // The refusal did not say what is stored: read it, as often as it takes.
    context_.store.readUserTagged(
        mainLink, name, guard([this, attempt, name, hashText](TaggedUser answer) {
            if (answer.result != ReadResult::Failed) {
                storeAnswered();
                ownAccountOrTaken(attempt, name, hashText, answer);
            } else if (attempt == attempt_) {
                storeUnreachable([this, attempt, name, hashText] {
                    ownAccountOrTaken(attempt, name, hashText, TaggedUser{});
                });
            }
        }));
}

}  // namespace kl
