// The status line under the forms: what colour a text has, and when an error goes away.

#include "screens/login/login_texts.h"
#include "tests/screens/login/login_fixture.h"

using namespace kl;

namespace {

// Takes the expected colours from the error text's own template data, so the tests hold no colour
// values of their own.
class LoginStatus : public LoginScreen {
  public:
    Color statusColor() const { return login->errorText->label->color; }
    // Throws, and so fails the test, when the template lacks the key or its text is not a colour.
    Color templateColor(const char* key) const {
        return Color::fromHtml(login->errorText->data.at(key)).value();
    }
};

TEST_F(LoginStatus, ProgressReadsNeutralAndErrorsRed) {
    open();
    // With equal colours the checks below would pass whatever the label did.
    ASSERT_NE(templateColor("progressColor"), templateColor("errorColor"));
    // The store answers half a second late, which leaves time to read the progress text; the
    // advance by 0.5 then lets the answer in.
    store.setDelay(0.5);
    submitLogin("bob", "pw");
    EXPECT_EQ(errorText(), login_texts::MainMenu);
    EXPECT_EQ(statusColor(), templateColor("progressColor"));
    p.advance(0.5);
    EXPECT_EQ(errorText(), login_texts::NoSuchUser);
    EXPECT_EQ(statusColor(), templateColor("errorColor"));
    submitLogin("bob", "pw");
    EXPECT_EQ(statusColor(), templateColor("progressColor")) << "a new attempt reads neutral again";
}

// Each error is set off by a form, then one field is edited: the error goes only when that
// field is one it is about.
TEST_F(LoginStatus, AnErrorClearsWhenItsFieldChanges) {
    struct Case {
        const char* name;
        bool registration;
        const char* username;
        const char* password;
        const char* confirm;
        const char* expected;
        // A pointer to member names the field without a controller, so the table can be built
        // before the screen is opened.
        ScreenObject* LoginController::*edited;
        bool clears;
    };
    using L = LoginController;
    // NoSuchUser is about the name alone, WrongPassword about the password, PasswordsDiffer about
    // both password fields. After "new", "a", "b" a key in either password field clears the text,
    // while a key in the name field leaves it.
    const std::vector<Case> cases = {
        {"no name, name typed", false, "", "pw", "", login_texts::UsernameEmpty, &L::LoginUsername,
         true},
        {"no name, password typed", false, "", "pw", "", login_texts::UsernameEmpty,
         &L::LoginPassword, false},
        {"no password, password typed", false, "bob", "", "", login_texts::PasswordEmpty,
         &L::LoginPassword, true},
        {"no password, name typed", false, "bob", "", "", login_texts::PasswordEmpty,
         &L::LoginUsername, false},
        {"no such user, name typed", false, "bob", "pw", "", login_texts::NoSuchUser,
         &L::LoginUsername, true},
        {"no such user, password typed", false, "bob", "pw", "", login_texts::NoSuchUser,
         &L::LoginPassword, false},
        {"wrong password, password typed", false, "ann", "nope", "", login_texts::WrongPassword,
         &L::LoginPassword, true},
        {"differ, confirmation typed", true, "new", "a", "b", login_texts::PasswordsDiffer,
         &L::registerConfirmPassword, true},
        {"differ, password typed", true, "new", "a", "b", login_texts::PasswordsDiffer,
         &L::registerPassword, true},
        {"differ, name typed", true, "new", "a", "b", login_texts::PasswordsDiffer,
         &L::registerUsername, false},
        {"taken, name typed", true, "ann", "a", "a", login_texts::UsernameTaken,
         &L::registerUsername, true},
        {"taken, password typed", true, "ann", "a", "a", login_texts::UsernameTaken,
         &L::registerPassword, false},
    };
    // Serves the wrong-password case and both taken-name cases; "bob" must stay without an
    // account.
    storeAccount("ann", "secret", 300);
    LoginController& l = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Equal values mean the other form is showing, for example isLogin true with a
        // registration case. One click toggles to the right one.
        if (l.isLogin == c.registration) {
            click("SwitchButton");
        }
        if (c.registration) {
            submitRegistration(c.username, c.password, c.confirm);
        } else {
            submitLogin(c.username, c.password);
        }
        // Field errors pass straight through here; answers from the store and the password check
        // have to be waited for.
        ASSERT_TRUE(settleUntil([&] { return errorText() != login_texts::MainMenu; }));
        ASSERT_EQ(errorText(), c.expected);
        (l.*c.edited)->textInput->type("x");
        EXPECT_EQ(errorText(), c.clears ? "" : c.expected);
        (l.*c.edited)->textInput->backspace();
        p.advance(L::kRegisterDelay);  // a pending registration check ends here
        ASSERT_TRUE(settleUntil([&] { return errorText() != login_texts::MainMenu; }));
    }
}

TEST_F(LoginStatus, TypingDoesNotClearAProgressText) {
    LoginController& l = open();
    // The clock is not advanced after this, so the attempt still waits for the store when the key
    // is typed.
    store.setDelay(0.5);
    submitLogin("bob", "pw");
    l.LoginPassword->textInput->type("x");
    EXPECT_EQ(errorText(), login_texts::MainMenu);
}

}  // namespace
