/*
 * Drives the login screen from its creation to the handover to the main menu, against a test
 * store, test settings and a fake menu. Accounts and remembered logins are set up before the
 * screen opens, because an automatic login starts at opening. Field errors can be read right after
 * a submit, while answers that need the store or a password check are waited for by settling.
 * HeldLogin swaps in a hasher that blocks at a gate, so that the screen can be looked at in the
 * middle of a check. The last tests follow the owner key from the typed password to the store, the
 * session and the settings.
 */
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>

#include "screens/login/login_texts.h"
#include "tests/screens/login/login_fixture.h"
#include "tests/support/template_text.h"

using namespace kl;

namespace {

// A login template without a widget the controller needs: refused at creation, naming it.
TEST_F(LoginScreen, ATemplateLackingAWidgetIsRefusedNamingIt) {
    // Each round puts a template lacking one widget under the same name, so openLoginScreen meets
    // exactly one gap at a time and the error can be compared word for word.
    for (const std::string widget : {"LoginPassword", "SwitchButton", "LoggingInPanel"}) {
        ASSERT_TRUE(p.templates.add(
            kLoginTemplate,
            kl::testing::templateWithout(KL_ASSETS_DIR "/templates", kLoginTemplate, widget)));
        const auto opened = openLoginScreen(context, menu);
        ASSERT_FALSE(opened) << widget;
        EXPECT_EQ(opened.error(), "login screen template lacks widget '" + widget + "'");
        // Settling first lets a pending removal finish, so the lookup sees what a refused creation
        // really leaves in the scene.
        p.settle();
        EXPECT_EQ(p.scene.find(kLoginTemplate), nullptr) << widget;
    }
    EXPECT_TRUE(menu.calls.empty());
}

TEST_F(LoginScreen, FirstStartShowsTheEmptyLoginFormSilently) {
    LoginController& l = open();
    EXPECT_TRUE(l.loginObject->activeSelf());
    EXPECT_FALSE(l.registerObject->activeSelf());
    EXPECT_FALSE(l.loggingInPanel->activeSelf());
    EXPECT_TRUE(l.isLogin);
    EXPECT_EQ(l.switchButtonText->label->text, "Register");
    EXPECT_EQ(errorText(), "");
    EXPECT_EQ(p.audio.musicVolume, 0.0f);
    EXPECT_TRUE(p.audio.played.empty()) << "a click sound at start";
    EXPECT_TRUE(p.app.runInBackground);
    EXPECT_TRUE(p.app.keepAwake);
    // The key itself must be there, not just read as 0: the first start writes it, and the next
    // test shows that a later start leaves its value alone.
    EXPECT_TRUE(p.settings->has(settings_keys::MatchesPlayed));
    EXPECT_EQ(p.settings->getInt(settings_keys::MatchesPlayed), 0);
    EXPECT_TRUE(store.requests().empty());
    EXPECT_EQ(p.scene.focusedInput(), l.LoginUsername) << "Enter and typing need a field";
}

TEST_F(LoginScreen, MatchesPlayedIsKeptWhenPresent) {
    p.settings->setInt(settings_keys::MatchesPlayed, 7);
    open();
    EXPECT_EQ(p.settings->getInt(settings_keys::MatchesPlayed), 7);
}

TEST_F(LoginScreen, OnlyOneRememberedKeyIsNoRememberedLogin) {
    for (const char* key : {settings_keys::LoginUsername, settings_keys::LoginPassword}) {
        SCOPED_TRACE(key);
        // Both keys are removed first, so each round has exactly one: the name alone, then the
        // password alone.
        p.settings->remove(settings_keys::LoginUsername);
        p.settings->remove(settings_keys::LoginPassword);
        p.settings->setString(key, "bob");
        // Name and password are both "bob", so whichever key is present holds a value that fits a
        // real account. The absence of requests is then due to the missing key, not to a missing
        // account.
        storeAccount("bob", "bob", 300);
        LoginController* existing = openLoginScreen(context, menu).value_or(nullptr);
        ASSERT_NE(existing, nullptr);
        p.settle();
        EXPECT_TRUE(store.requests().empty());
        EXPECT_FALSE(existing->loggingInPanel->activeSelf());
        // openLoginScreen hands back a screen that already exists, so this one has to be gone
        // before the next round can go through a fresh start.
        p.scene.destroy(existing->canvas());
        p.settle();
    }
}

TEST_F(LoginScreen, SwitchTwiceReturnsToTheEmptyLoginForm) {
    LoginController& l = open();
    // Leaves a typed name and an error text behind, so that the switches have something to clear.
    type(l.LoginUsername, "bob");
    click("LoginButton");
    ASSERT_EQ(errorText(), login_texts::PasswordEmpty);
    // Drops the click of the login attempt; the count at the end is about the two switches.
    p.audio.played.clear();

    click("SwitchButton");
    EXPECT_FALSE(l.isLogin);
    EXPECT_TRUE(l.registerObject->activeSelf());
    EXPECT_FALSE(l.loginObject->activeSelf());
    EXPECT_EQ(l.switchButtonText->label->text, "Login");
    EXPECT_EQ(p.scene.focusedInput(), l.registerUsername);
    // Fills part of the second form too, since switching back has to empty the fields of both
    // forms.
    type(l.registerUsername, "ann");
    type(l.registerPassword, "pw");

    click("SwitchButton");
    EXPECT_TRUE(l.isLogin);
    EXPECT_TRUE(l.loginObject->activeSelf());
    EXPECT_FALSE(l.registerObject->activeSelf());
    EXPECT_EQ(l.switchButtonText->label->text, "Register");
    for (ScreenObject* f : {l.LoginUsername, l.LoginPassword, l.registerUsername,
                            l.registerPassword, l.registerConfirmPassword}) {
        EXPECT_EQ(f->textInput->text, "") << f->name();
    }
    EXPECT_EQ(errorText(), "");
    EXPECT_EQ(p.audio.played.size(), 2u) << "one click per switch";
}

struct FieldCase {
    const char* name;
    const char* username;
    const char* password;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the bytes
// of the struct.
void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.name;
}

class LoginFieldChecks : public LoginScreen, public ::testing::WithParamInterface<FieldCase> {};

// The text is read without settling or advancing the clock, so the field checks must finish inside
// the submit itself. Opening without a remembered login is silent, which leaves the submit's click
// as the single sound.
TEST_P(LoginFieldChecks, StopBeforeAnyRead) {
    open();
    submitLogin(GetParam().username, GetParam().password);
    EXPECT_EQ(errorText(), GetParam().expected);
    EXPECT_TRUE(store.requests().empty());
    EXPECT_EQ(p.audio.played.size(), 1u) << "the click sound";
}

// With both fields empty the name is reported, which fixes the order of the checks: name first,
// then password.
INSTANTIATE_TEST_SUITE_P(
    Fields, LoginFieldChecks,
    ::testing::Values(FieldCase{"NoName", "", "pw", "Username field is empty"},
                      FieldCase{"NoNameNoPassword", "", "", "Username field is empty"},
                      FieldCase{"NoPassword", "bob", "", "Password field is empty"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginScreen, LoginWithAHashedAccountOpensTheMenuAndRemembersTheHash) {
    const std::string hashText = *hasher.hash("s3cret");
    storeAccount("bob", hashText, 1300);
    open();
    submitLogin("bob", "s3cret");
    EXPECT_EQ(errorText(), login_texts::MainMenu);
    ASSERT_TRUE(settleUntil([&] { return menuShown(); }));

    expectMenuOpenedFor("bob", 1300);
    // The menu receives the stored hash text, not the password that was typed.
    EXPECT_EQ(menu.calls[0].password, hashText);

    // The menu can be up before the account's write has reached the store, so the record is read
    // only after settling.
    p.settle();
    const auto written = account("bob");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->Password, hashText) << "hash text stays as it was";
    EXPECT_EQ(written->Coins, 1300);
    EXPECT_TRUE(written->isOnline);
    EXPECT_EQ(p.settings->getString(settings_keys::LoginUsername), "bob");
    EXPECT_EQ(p.settings->getString(settings_keys::LoginPassword), hashText);
}

// A menu that cannot be made: the login screen stays, says so, and logs the reason.
TEST_F(LoginScreen, AMenuThatCannotBeOpenedLeavesTheLoginScreenUpAndSaysSo) {
    storeAccount("bob", *hasher.hash("s3cret"), 1300);
    // Makes the fake menu refuse to open. The text comes back twice: behind a fixed prefix in the
    // log, while the player sees a general message.
    menu.refusal = "main menu template lacks widget 'PlayButton'";
    open();
    submitLogin("bob", "s3cret");
    ASSERT_TRUE(settleUntil([&] { return errorText() != login_texts::MainMenu; }));
    EXPECT_EQ(errorText(), "The main menu could not be opened");
    EXPECT_TRUE(login->canvas().activeSelf());
    EXPECT_FALSE(login->loggingInPanel->activeSelf());
    EXPECT_TRUE(menu.calls.empty()) << "no reset of a menu that is not there";
    EXPECT_FALSE(p.settings->has(settings_keys::LoginUsername)) << "not remembered";
    EXPECT_NE(std::ranges::find(p.log.lines,
                                "login: cannot open the main menu: main menu "
                                "template lacks widget 'PlayButton'"),
              p.log.lines.end());
}

TEST_F(LoginScreen, WrongPasswordWritesNothingAndKeepsTheRememberedLogin) {
    storeAccount("bob", *hasher.hash("s3cret"), 1300);
    // Remembers both values and then drops the password. A name alone starts no automatic login,
    // yet it is still there to show whether a failed attempt overwrites it.
    remember("someone", "their hash");
    p.settings->remove(settings_keys::LoginPassword);  // no automatic login
    open();
    // Differs from the right password in the case of one letter.
    submitLogin("bob", "S3cret");
    ASSERT_TRUE(settleUntil([&] { return errorText() != login_texts::MainMenu; }));
    EXPECT_EQ(errorText(), login_texts::WrongPassword);
    EXPECT_EQ(writes(), 0);
    EXPECT_FALSE(menuShown());
    // "default" is the name a session has before anybody has logged in.
    EXPECT_EQ(session.username, "default");
    EXPECT_FALSE(session.password);
    EXPECT_EQ(p.settings->getString(settings_keys::LoginUsername), "someone");
    EXPECT_FALSE(p.settings->has(settings_keys::LoginPassword));
}

// Only a store that answers "no record" says the account is missing; a read that fails
// says the store cannot be reached.
TEST_F(LoginScreen, AMissingAccountIsUserDoesNotExistAndAFailedReadIsNot) {
    struct Case {
        const char* name;
        // Takes the fixture as an argument, so the table can hold lambdas without captures and
        // each case prepares the store just before its own submit.
        std::function<void(LoginScreen&)> arrange;
        const char* expected;
    };
    // The order matters: nothing removes the record that the last case puts under "bob", so the
    // case without a record has to run before it.
    const std::vector<Case> cases = {
        {"no record", [](LoginScreen&) {}, "User does not exist\nor Internet Problem"},
        {"request failed", [](LoginScreen& t) { t.store.failNext(1); },
         "Cannot reach the store, retrying…"},
        {"not a record", [](LoginScreen& t) { t.store.setRaw(kUsers, "bob", "[1,2]"); },
         "Cannot reach the store, retrying…"},
    };
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(*this);
        submitLogin("bob", "pw");
        p.settle();
        EXPECT_EQ(errorText(), c.expected);
        EXPECT_EQ(writes(), 0);
        EXPECT_FALSE(menuShown());
    }
}

// Accounts whose password field some other client filled in the clear.
struct PlainCase {
    const char* name;
    const char* stored;
    // The text the player types, or the text found in the settings when the case is a remembered
    // one.
    const char* given;
    // True sends the given text through the settings and the automatic login, false through the
    // form.
    bool remembered;
    bool logsIn;
};

void PrintTo(const PlainCase& c, std::ostream* os) {
    *os << c.name;
}

class PlainPasswordAccount : public LoginScreen, public ::testing::WithParamInterface<PlainCase> {};

// The stored text has to match exactly. "hunter2" against "hunter2" logs in, and the record is
// rewritten with a hash while its 450 coins stay; "hunter2 " with a trailing space is a wrong
// password and causes no write.
TEST_P(PlainPasswordAccount, LogsInWithExactlyThatTextAndIsUpgradedAtOnce) {
    const PlainCase& c = GetParam();
    storeAccount("old", c.stored, 450);
    // Must come before open(), which starts the automatic login from what the settings hold at
    // that moment.
    if (c.remembered) {
        remember("old", c.given);
    }
    open();
    if (!c.remembered) {
        submitLogin("old", c.given);
    }
    if (!c.logsIn) {
        ASSERT_TRUE(settleUntil([&] { return errorText() != login_texts::MainMenu; }));
        EXPECT_EQ(errorText(), login_texts::WrongPassword);
        EXPECT_EQ(writes(), 0);
        EXPECT_EQ(account("old")->Password, c.stored);
        // What follows expects a menu and an upgraded record, neither of which a refused login
        // has.
        return;
    }
    ASSERT_TRUE(settleUntil([&] { return menuShown(); }));
    p.settle();
    const auto written = account("old");
    // Guards the dereferences below: both the record and its password member can be absent.
    ASSERT_TRUE(written && written->Password);
    EXPECT_TRUE(isPasswordHashText(*written->Password)) << *written->Password;
    // The new hash has to be one of the old clear text, or the player would be locked out at the
    // next login.
    EXPECT_TRUE(hasher.verify(*written->Password, c.stored));
    EXPECT_EQ(written->Coins, 450);
    // Record, session and settings must end with the same hash text. A remembered clear text left
    // in the settings would no longer match the upgraded record.
    EXPECT_EQ(session.password, written->Password);
    EXPECT_EQ(p.settings->getString(settings_keys::LoginPassword), *written->Password);
}

// The last case has equal texts on both sides and still must not log in: an empty stored password
// matches nothing, not even an empty remembered one.
INSTANTIATE_TEST_SUITE_P(
    Accounts, PlainPasswordAccount,
    ::testing::Values(PlainCase{"Typed", "hunter2", "hunter2", false, true},
                      PlainCase{"Remembered", "hunter2", "hunter2", true, true},
                      PlainCase{"TypedOtherCase", "hunter2", "Hunter2", false, false},
                      PlainCase{"TypedWithSpace", "hunter2", "hunter2 ", false, false},
                      PlainCase{"RememberedEmptyAgainstEmpty", "", "", true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginScreen, TheRememberedHashLogsInAtStartWithoutInput) {
    const std::string hashText = *hasher.hash("s3cret");
    storeAccount("bob", hashText, 900);
    remember("bob", hashText);
    LoginController& l = open();
    // The panel covers the form while the automatic login runs; the name is filled in behind it.
    EXPECT_TRUE(l.loggingInPanel->activeSelf());
    EXPECT_EQ(l.LoginUsername->textInput->text, "bob");
    EXPECT_TRUE(p.audio.played.empty());
    ASSERT_TRUE(settleUntil([&] { return menuShown(); }));
    expectMenuOpenedFor("bob", 900);
    // The remembered hash is not shown as if it were a typed password.
    EXPECT_EQ(l.LoginPassword->textInput->text, "");
    EXPECT_TRUE(p.audio.played.empty());
}

TEST_F(LoginScreen, ARememberedHashThatDiffersIsWrongAndFreesTheForm) {
    storeAccount("bob", *hasher.hash("new"), 900);
    // A proper hash text of an earlier password: the account exists, but the two hash texts do not
    // agree.
    const std::string old = *hasher.hash("old");
    remember("bob", old);
    LoginController& l = open();
    p.settle();
    EXPECT_EQ(errorText(), login_texts::WrongPassword);
    EXPECT_FALSE(l.loggingInPanel->activeSelf()) << "the player could never type again";
    EXPECT_EQ(writes(), 0);
    // A failed automatic login leaves the remembered values as they were.
    EXPECT_EQ(p.settings->getString(settings_keys::LoginPassword), old);
}

TEST_F(LoginScreen, AnAutomaticLoginOfAMissingAccountHidesThePanel) {
    remember("gone", *hasher.hash("pw"));
    LoginController& l = open();
    p.settle();
    // The panel has to go down on this path as well, so that another name can be typed.
    EXPECT_FALSE(l.loggingInPanel->activeSelf());
    EXPECT_EQ(errorText(), login_texts::NoSuchUser);
}

TEST_F(LoginScreen, EnterSubmitsTheFormThatShowsButNotUnderThePanel) {
    LoginController& l = open();
    type(l.LoginUsername, "bob");
    // submit() stands for the Enter key in that field. The empty password shows that the login
    // form was the one submitted.
    l.LoginUsername->textInput->submit();
    EXPECT_EQ(errorText(), login_texts::PasswordEmpty);

    click("SwitchButton");
    type(l.registerUsername, "ann");
    type(l.registerPassword, "a");
    type(l.registerConfirmPassword, "b");
    l.registerConfirmPassword->textInput->submit();
    EXPECT_EQ(errorText(), login_texts::PasswordsDiffer);

    // Raised by hand, with no login running, so that the panel alone is what stops the Enter key.
    l.loggingInPanel->setActive(true);
    p.audio.played.clear();
    l.registerConfirmPassword->textInput->submit();
    // The text from the submit before would look the same either way, so the missing click is what
    // shows that this one was ignored.
    EXPECT_TRUE(p.audio.played.empty());
}

TEST_F(LoginScreen, UserNameFieldsTakeThirtyCharacters) {
    LoginController& l = open();
    // 26 letters, 10 digits, 4 capitals and one accented letter make 41 characters. The first 30
    // are plain ASCII, so substr, which counts bytes, cuts at the same place as a limit in
    // characters: after "0123".
    const std::string fortyOne = "abcdefghijklmnopqrstuvwxyz0123456789ABCDé";
    for (ScreenObject* field : {l.LoginUsername, l.registerUsername}) {
        type(field, fortyOne);
        EXPECT_EQ(field->textInput->text, fortyOne.substr(0, 30)) << field->name();
    }
}

TEST_F(LoginScreen, TheAccountSwitchShowsTheSameScreenOnTheEmptyLoginForm) {
    const std::string hashText = *hasher.hash("s3cret");
    storeAccount("bob", hashText, 100);
    LoginController& l = open();
    submitLogin("bob", "s3cret");
    ASSERT_TRUE(settleUntil([&] { return menuShown(); }));
    ASSERT_FALSE(l.canvas().activeSelf());
    click("SwitchButton");  // hidden: does nothing
    // A raised panel gives the reopening something to take down.
    l.loggingInPanel->setActive(true);
    p.audio.played.clear();

    // Opening again finds the hidden screen and resets it instead of building a second one, so
    // pointers to the controller and its widgets stay good.
    EXPECT_EQ(openLoginScreen(context, menu).value_or(nullptr), &l) << "created once per process";
    EXPECT_TRUE(l.canvas().activeSelf());
    EXPECT_TRUE(l.isLogin);
    EXPECT_TRUE(l.loginObject->activeSelf());
    EXPECT_FALSE(l.loggingInPanel->activeSelf());
    EXPECT_EQ(l.switchButtonText->label->text, "Register");
    EXPECT_EQ(l.LoginPassword->textInput->text, "");
    EXPECT_EQ(errorText(), "");
    EXPECT_EQ(p.audio.played.size(), 1u) << "OnReset clicks";
    EXPECT_EQ(p.scene.focusedInput(), l.LoginUsername);
}

// Lets a test hold a hash on the worker thread for as long as it likes.
class HeldHasher final : public PasswordHasher {
  public:
    // Shared by the test and the hasher through a shared_ptr, so it lives until the last of them
    // lets go. The mutex guards open; entered is atomic because the test polls it without the
    // lock.
    struct Gate {
        std::mutex mutex;
        std::condition_variable cv;
        bool open = false;
        std::atomic<bool> entered{false};
        // The flag changes under the mutex, so a waiter cannot miss it between testing the flag
        // and going to sleep. The gate does not close again, which makes a second release
        // harmless.
        void release() {
            {
                std::lock_guard lock(mutex);
                open = true;
            }
            cv.notify_all();
        }
    };
    explicit HeldHasher(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    std::expected<std::string, std::string> hash(std::string_view password) const override {
        hold();
        return SodiumPasswordHasher().hash(password);
    }
    bool verify(std::string_view hashText, std::string_view password) const override {
        hold();
        return SodiumPasswordHasher().verify(hashText, password);
    }
    // Does not stop at the gate: deriving the owner key goes on as usual while hash and verify are
    // held.
    std::expected<std::string, std::string> ownerKey(std::string_view username,
                                                     std::string_view password) const override {
        return SodiumPasswordHasher().ownerKey(username, password);
    }

  private:
    // Reports its arrival before it waits, which is how the test learns that the check has begun.
    // An open gate lets it pass at once.
    void hold() const {
        gate_->entered = true;
        std::unique_lock lock(gate_->mutex);
        // The ten seconds bound the wait, so a test that fails to release the gate does not hang
        // the worker for good. The predicate keeps a spurious wake-up from ending the wait.
        gate_->cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate_->open; });
    }
    std::shared_ptr<Gate> gate_;
};

// A login of "bob" whose password check is held on the worker thread.
class HeldLogin : public LoginScreen {
  public:
    HeldLogin() : LoginScreen(true) {}

  protected:
    // Returns only when the worker stands at the gate, so each test starts in the middle of a
    // password check. The account's hash comes from the fixture's own hasher, which does not
    // block.
    void SetUp() override {
        storeAccount("bob", *hasher.hash("s3cret"), 100);
        open(std::make_unique<HeldHasher>(gate));
        submitLogin("bob", "s3cret");
        ASSERT_TRUE(settleUntil([&] { return gate->entered.load(); }));
    }
    // Runs after a failed assertion too, so the worker is not left waiting out its time limit.
    // After a test that released the gate itself this changes nothing.
    void TearDown() override { gate->release(); }
    std::shared_ptr<HeldHasher::Gate> gate = std::make_shared<HeldHasher::Gate>();
};

TEST_F(HeldLogin, FramesKeepRunningWhileAHashIsOnItsWay) {
    Timers frameTimers(p.scheduler, p.stepper);
    int frames = 0;
    const TimerHandle frame = frameTimers.define([&] { ++frames; });
    frameTimers.invokeRepeating(frame, 0.0, 1.0 / 60.0);
    // 120 steps of a sixtieth make two seconds of test clock with the gate still shut. If a step
    // waited for the hash, it would take until the gate's time limit.
    for (int i = 0; i < 120; ++i) {
        p.advance(1.0 / 60.0);
    }
    EXPECT_GE(frames, 120) << "the frame loop waited for the hash";
    EXPECT_FALSE(menuShown());
    EXPECT_EQ(errorText(), login_texts::MainMenu);

    gate->release();
    EXPECT_TRUE(settleUntil([&] { return menuShown(); }));
}

TEST_F(HeldLogin, AHashThatEndsAfterTheScreenClosedIsDropped) {
    // The screen goes first and the hash ends afterwards, so its result comes back with no screen
    // to receive it.
    p.scene.destroy(login->canvas());
    gate->release();
    p.settle();  // the controller goes; its worker finishes the hash first
    // The worker runs in real time, which the test clock does not move. This pause gives it a
    // moment to hand over a result, and the settle after it delivers whatever came.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    p.settle();
    EXPECT_FALSE(menuShown());
    EXPECT_EQ(writes(), 0);
}

}  // namespace

namespace kl {

// The owner key: derived from the typed password at login and registration, presented for
// the own records before they are read or written, remembered beside the hash, and used
// again by the automatic login.
TEST_F(LoginScreen, TheOwnerKeyIsDerivedPresentedRememberedAndUsedAgain) {
    const std::string hashText = *hasher.hash("s3cret");
    // The same name and password give the same key each time, so it can be worked out here and
    // compared with what the login derived.
    const std::string key = *hasher.ownerKey("bob", "s3cret");
    storeAccount("bob", hashText, 1300);
    open();
    submitLogin("bob", "s3cret");
    ASSERT_TRUE(settleUntil([&] { return menuShown(); }));
    EXPECT_EQ(store.presentedOwnerKey().name, "bob");
    EXPECT_EQ(store.presentedOwnerKey().base, kUsers);
    EXPECT_EQ(store.presentedOwnerKey().key, key);
    EXPECT_EQ(session.ownerKey, key);
    EXPECT_EQ(p.settings->getString(settings_keys::LoginOwnerKey), key);
}

TEST_F(LoginScreen, TheAutomaticLoginPresentsTheRememberedKeyOrNone) {
    const std::string hashText = *hasher.hash("s3cret");
    storeAccount("bob", hashText, 900);
    remember("bob", hashText);
    // Not derived from "s3cret", so finding it at the store and in the session shows that the
    // remembered key was used as it stood. A hash alone could not yield a key.
    p.settings->setString(settings_keys::LoginOwnerKey, std::string(64, 'b'));
    open();
    ASSERT_TRUE(settleUntil([&] { return menuShown(); }));
    EXPECT_EQ(store.presentedOwnerKey().key, std::string(64, 'b'));
    EXPECT_EQ(session.ownerKey, std::string(64, 'b'));
}

// On a store that hides the password from everyone but the owner's key, a profile that
// remembered no key asks for the password once instead of saying it is wrong.
TEST_F(LoginScreen, ARememberedLoginWithoutAKeyOnAHiddenPasswordAsksForThePassword) {
    const std::string hashText = *hasher.hash("s3cret");
    // The record as such a store shows it to others: the hidden member reads as null.
    storeAccount("bob", hashText, 900);
    // Stored normally first and then edited as JSON, so the other members stay as the store wrote
    // them and only the password reads as null.
    auto shown = nlohmann::json::parse(*store.raw(kUsers, "bob"));
    shown["Password"] = nullptr;
    store.setRaw(kUsers, "bob", shown.dump());
    remember("bob", hashText);
    LoginController& l = open();
    // A null password must not count as a mismatch: the remembered hash may well be right, and
    // only the typed password can produce the missing key.
    ASSERT_TRUE(settleUntil([&] { return errorText() == login_texts::PasswordNeeded; }))
        << errorText();
    EXPECT_FALSE(l.loggingInPanel->activeSelf());
    EXPECT_FALSE(menuShown());
    EXPECT_EQ(p.settings->getString(settings_keys::LoginPassword), hashText) << "kept";
}

TEST_F(LoginScreen, AnAutomaticLoginOfAProfileThatRememberedNoKeyPresentsNone) {
    const std::string hashText = *hasher.hash("s3cret");
    storeAccount("bob", hashText, 900);
    remember("bob", hashText);
    open();
    ASSERT_TRUE(settleUntil([&] { return menuShown(); }));
    // Without a remembered key the store is given an empty one, the session has none, and the
    // login must not write a made-up one to the settings.
    EXPECT_EQ(store.presentedOwnerKey().key, "");
    EXPECT_FALSE(session.ownerKey);
    EXPECT_FALSE(p.settings->has(settings_keys::LoginOwnerKey));
}

}  // namespace kl
