/*
 * Follows a registration from the form to the first write of the account and the opened menu. A
 * press asks the store whether the name exists, waits for kRegisterDelay on the test clock, and
 * writes only if the name is free. The tests step the clock to either side of that delay and
 * change the store in between, to show that an existing account is not overwritten. Each starts on
 * the registration form, since SetUp opens the screen and switches over.
 */
#include "screens/login/login_texts.h"
#include "tests/screens/login/login_fixture.h"

using namespace kl;

namespace {

class Registration : public LoginScreen {
  protected:
    void SetUp() override {
        open();
        click("SwitchButton");
    }
};

TEST_F(Registration, ANewAccountHas200CoinsAndOnlyTheHashOfItsPassword) {
    submitRegistration("ann", "pa55word", "pa55word");
    EXPECT_EQ(errorText(), login_texts::MainMenu);
    // Stops a tenth of a second short of the delay, at 1.9 of 2 seconds, to show that neither the
    // menu nor the write comes early.
    p.advance(LoginController::kRegisterDelay - 0.1);
    EXPECT_FALSE(menuShown()) << "before the two seconds";
    EXPECT_EQ(writes(), 0);
    p.advance(0.1);
    ASSERT_TRUE(settleUntil([&] { return menuShown(); }));
    p.settle();

    expectMenuOpenedFor("ann", 200);

    const auto written = account("ann");
    ASSERT_TRUE(written && written->Password);
    EXPECT_EQ(written->Username, "ann");
    EXPECT_EQ(written->Coins, 200);
    EXPECT_TRUE(written->isOnline);
    EXPECT_TRUE(hasher.verify(*written->Password, "pa55word"));
    // Searches the whole raw record, so the clear password would be found in whichever member it
    // stood.
    EXPECT_EQ(store.raw(kUsers, "ann")->find("pa55word"), std::string::npos);
    EXPECT_EQ(p.settings->getString(settings_keys::LoginUsername), "ann");
    EXPECT_EQ(p.settings->getString(settings_keys::LoginPassword), *written->Password);
    for (const char* key : {settings_keys::LoginUsername, settings_keys::LoginPassword}) {
        EXPECT_EQ(p.settings->getString(key).find("pa55word"), std::string::npos) << key;
    }
    // The owner key registers with the account's first write and is remembered too.
    const std::string ownerKey = *hasher.ownerKey("ann", "pa55word");
    EXPECT_EQ(store.presentedOwnerKey().name, "ann");
    EXPECT_EQ(store.presentedOwnerKey().key, ownerKey);
    EXPECT_EQ(p.settings->getString(settings_keys::LoginOwnerKey), ownerKey);
    // The key is a secret of its own; were it equal to the hash text, the stored record would give
    // it away.
    EXPECT_NE(ownerKey, *written->Password);
}

TEST_F(Registration, TheSamePasswordTwiceGivesTwoHashTexts) {
    submitRegistration("ann", "same", "same");
    p.advance(LoginController::kRegisterDelay);
    ASSERT_TRUE(settleUntil([&] { return menuShown(); }));
    // Reopening shows the login form, so the click that follows is needed to get back to
    // registration.
    openLoginScreen(context, menu);  // the account switch
    click("SwitchButton");
    submitRegistration("ben", "same", "same");
    p.advance(LoginController::kRegisterDelay);
    // Each opened menu makes two calls on the fake, so the second account brings the count to
    // four.
    ASSERT_TRUE(settleUntil([&] { return menu.calls.size() == 4; }));
    p.settle();
    ASSERT_TRUE(account("ann") && account("ben"));
    EXPECT_NE(account("ann")->Password, account("ben")->Password);
}

struct FieldCase {
    const char* name;
    const char* username;
    const char* password;
    const char* confirm;
    const char* expected;
};

void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << c.name;
}

// Derives from Registration, so the right form is already showing when a case starts.
class RegistrationFieldChecks : public Registration,
                                public ::testing::WithParamInterface<FieldCase> {};

TEST_P(RegistrationFieldChecks, StopBeforeAnyRead) {
    // SetUp's switch has already clicked; clearing leaves the submit as the one sound to count.
    p.audio.played.clear();
    submitRegistration(GetParam().username, GetParam().password, GetParam().confirm);
    EXPECT_EQ(errorText(), GetParam().expected);
    // Goes past the delay to show that a refused form left no check waiting behind it.
    p.advance(LoginController::kRegisterDelay + 1);
    EXPECT_EQ(errorText(), GetParam().expected);
    EXPECT_TRUE(store.requests().empty());
    EXPECT_EQ(p.audio.played.size(), 1u) << "the click sound";
}

// An empty confirmation is reported as an empty password, not as a mismatch. The comparison is
// exact: "pW" and "pw " both differ from "pw".
INSTANTIATE_TEST_SUITE_P(
    Fields, RegistrationFieldChecks,
    ::testing::Values(FieldCase{"NoName", "", "pw", "pw", "Username field is empty"},
                      FieldCase{"NoPassword", "ann", "", "pw", "Password field is empty"},
                      FieldCase{"NoConfirmation", "ann", "pw", "", "Password field is empty"},
                      FieldCase{"Differ", "ann", "pw", "pW", "Passwords do not match"},
                      FieldCase{"DifferBySpace", "ann", "pw", "pw ", "Passwords do not match"}),
    [](const auto& info) { return std::string(info.param.name); });

// The existence check must answer "no record"; anything else writes nothing, so an
// existing account is never overwritten.
struct CheckCase {
    const char* name;
    // Prepares the store after the form is up and before the press.
    std::function<void(Registration&)> arrange;
    const char* expected;
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

class ExistenceCheck : public Registration, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(ExistenceCheck, WritesNothingUnlessTheNameIsFree) {
    GetParam().arrange(*this);
    // Kept to compare with afterwards, whatever the store holds for the name, even nothing.
    const auto before = store.raw(kUsers, "ann");
    submitRegistration("ann", "pw", "pw");
    p.advance(LoginController::kRegisterDelay + 1.0);
    p.settle();
    EXPECT_EQ(errorText(), GetParam().expected);
    p.advance(5.0);  // late answers and tries again change nothing
    // Real time for work on another thread, which the test clock does not drive; the settle after
    // it delivers any result before the counts are read.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    p.settle();
    EXPECT_EQ(writes(), 0);
    EXPECT_EQ(store.raw(kUsers, "ann"), before);
    EXPECT_FALSE(menuShown());
    EXPECT_TRUE(login->canvas().activeSelf());
    EXPECT_EQ(session.username, "default");
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ExistenceCheck,
    ::testing::Values(CheckCase{"Taken", [](Registration& t) { t.storeAccount("ann", "x", 5000); },
                                "Username already exists"},
                      CheckCase{"StoreUnreachable",
                                [](Registration& t) { t.store.setFailAll(true); },
                                "Cannot reach the store, retrying…"},
                      CheckCase{"TakenAnswerLate",
                                [](Registration& t) {
                                    t.storeAccount("ann", "x", 5000);
                                    // The answer comes 2.5 seconds after the press: later than the
                                    // two-second wait, but within the three seconds the test
                                    // advances. The end of the wait alone must not count as a free
                                    // name.
                                    t.store.setDelay(2.5);
                                },
                                "Username already exists"},
                      CheckCase{"NotARecordThere",
                                [](Registration& t) { t.store.setRaw(kUsers, "ann", "\"text\""); },
                                "Cannot reach the store, retrying…"}),
    [](const auto& info) { return std::string(info.param.name); });

// The first press is made at 0 and the second at 0.5 seconds, so their waits end at 2.0 and 2.5.
// Each has to use the name and password it was pressed with, not what the fields hold when its
// wait ends.
TEST_F(Registration, EachPressKeepsItsOwnNameAndCheck) {
    storeAccount("taken", "x", 5000);
    submitRegistration("taken", "pw", "pw");
    p.advance(0.5);
    // The player edits the form while the first press waits: the first press still refers
    // to "taken", the second to "free".
    submitRegistration("free", "pw2", "pw2");
    // The clock is now at 2.0: the press for "taken" has run its course, and the one for "free"
    // still has half a second to go.
    p.advance(1.5);
    EXPECT_FALSE(menuShown());
    EXPECT_EQ(account("taken")->Coins, 5000);
    p.advance(0.5);
    ASSERT_TRUE(settleUntil([&] { return menuShown(); }));
    p.settle();
    EXPECT_EQ(menu.calls[0].username, "free");
    EXPECT_EQ(account("taken")->Coins, 5000);
    ASSERT_TRUE(account("free"));
    EXPECT_TRUE(hasher.verify(*account("free")->Password, "pw2"));
    // One write in all: the press for "taken" must not have written under either name.
    EXPECT_EQ(writes(), 1);
}

TEST_F(Registration, TheNextStartLogsInWithTheRememberedLogin) {
    submitRegistration("ann", "pw", "pw");
    p.advance(LoginController::kRegisterDelay);
    ASSERT_TRUE(settleUntil([&] { return menuShown(); }));
    p.settle();
    // Record, name and hash text are copied out, because the second platform has its own settings
    // and its store starts empty. The owner key is not carried over, so this start has to work
    // without one.
    const std::string record = *store.raw(kUsers, "ann");
    const std::string name = p.settings->getString(settings_keys::LoginUsername);
    const std::string remembered = p.settings->getString(settings_keys::LoginPassword);

    // Another process on the same device and store.
    HeadlessPlatform next{KL_ASSETS_DIR "/templates"};
    next.settings->setString(settings_keys::LoginUsername, name);
    next.settings->setString(settings_keys::LoginPassword, remembered);
    InProcessRecordStore nextStore{next.queue, next.clock};
    nextStore.setRaw(kUsers, "ann", record);
    SessionState nextSession;
    ControllerContext nextContext{next.services(), nextStore, settings, ads, nextSession};
    FakeMenu nextMenu{nextSession};
    // Both the settings and the record must be in place by now, since opening starts the automatic
    // login.
    ASSERT_NE(openLoginScreen(nextContext, nextMenu).value_or(nullptr), nullptr);
    next.settle();
    ASSERT_EQ(nextMenu.calls.size(), 2u);
    EXPECT_EQ(nextMenu.calls[0].username, "ann");
    EXPECT_EQ(nextMenu.calls[0].coins, 200);
}

}  // namespace

namespace {

// Another device takes the name between the check and the write: the account it made
// stays, and this one is told the name is taken.
TEST_F(Registration, ANameTakenAfterTheCheckIsNotOverwritten) {
    submitRegistration("ann", "pa55word", "pa55word");
    // One second is past the existence check, which found the name free, and before the write at
    // two seconds.
    p.advance(1.0);
    // Plays the other device by putting the account straight into the store.
    storeAccount("ann", "$argon2id$v=19$theirs", 900);
    p.advance(LoginController::kRegisterDelay);
    ASSERT_TRUE(settleUntil([&] { return errorText() == login_texts::UsernameTaken; }));
    EXPECT_FALSE(menuShown());
    // A registration would have written 200 coins and a hash of its own; 900 and the other text
    // show that the first account stands.
    EXPECT_EQ(account("ann")->Coins, 900);
    EXPECT_EQ(account("ann")->Password, "$argon2id$v=19$theirs");
}

}  // namespace
