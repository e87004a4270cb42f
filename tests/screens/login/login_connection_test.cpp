// A store that cannot be reached: the login screen says so in the neutral colour, tries
// again by itself with a growing wait, and goes on the moment the store answers.

#include <algorithm>

#include "screens/login/login_texts.h"
#include "screens/login/retry_backoff.h"
#include "tests/screens/login/login_fixture.h"

using namespace kl;

namespace {

class StoreOutage : public LoginScreen {
  public:
    long reads() const {
        return std::ranges::count_if(store.requests(), [](const InProcessRecordStore::Request& r) {
            return r.method == InProcessRecordStore::Method::Get;
        });
    }
    Color statusColor() const { return login->errorText->label->color; }
    Color templateColor(const char* key) const {
        return Color::fromHtml(login->errorText->data.at(key)).value();
    }
    std::string panelText() const {
        return login->canvas().findDescendant("LoggingInText")->label->text;
    }
    // The store answers again: by the next try at the latest, the menu opens for `name`.
    void expectMenuOnceTheStoreIsBack(const std::string& name, int coins) {
        store.setFailAll(false);
        p.advance(RetryBackoff::kLongest);
        ASSERT_TRUE(settleUntil([&] { return menuShown(); }));
        p.settle();
        expectMenuOpenedFor(name, coins);
    }
    void expectConnectionLine() const {
        EXPECT_EQ(errorText(), login_texts::StoreUnreachable);
        EXPECT_EQ(statusColor(), templateColor("progressColor"));
    }
};

TEST_F(StoreOutage, ALoginTriesAgainWithAGrowingWaitAndGoesOnWhenTheStoreAnswers) {
    storeAccount("bob", *hasher.hash("pw"), 700);
    open();
    store.setFailAll(true);
    submitLogin("bob", "pw");
    p.settle();
    expectConnectionLine();
    EXPECT_EQ(reads(), 1);
    // One second, then two, four, eight, and eight again: a read at each.
    long expected = 1;
    for (double wait : {1.0, 2.0, 4.0, 8.0, 8.0}) {
        p.advance(wait - 0.01);
        EXPECT_EQ(reads(), expected) << "before the wait of " << wait << " s";
        p.advance(0.01);
        EXPECT_EQ(reads(), ++expected) << "after the wait of " << wait << " s";
        expectConnectionLine();
    }
    EXPECT_FALSE(menuShown());
    EXPECT_EQ(writes(), 0);

    expectMenuOnceTheStoreIsBack("bob", 700);
}

TEST_F(StoreOutage, AStoreThatAnswersNoRecordAfterAnOutageIsAMissingAccount) {
    open();
    store.setFailAll(true);
    submitLogin("ghost", "pw");
    p.settle();
    expectConnectionLine();
    store.setFailAll(false);
    p.advance(RetryBackoff::kFirst);
    EXPECT_EQ(errorText(), login_texts::NoSuchUser);
    const long after = reads();
    p.advance(60.0);
    EXPECT_EQ(reads(), after) << "an answer ends the tries";
}

TEST_F(StoreOutage, ThePlayerMovingOnEndsTheTries) {
    open();
    store.setFailAll(true);
    submitLogin("bob", "pw");
    p.settle();
    click("SwitchButton");
    EXPECT_EQ(errorText(), "");
    const long after = reads();
    p.advance(60.0);
    EXPECT_EQ(reads(), after);
    EXPECT_EQ(errorText(), "");
}

// A device started just before the store went away: the remembered login is not taken for
// a missing account but tried again, under its panel, until the store is back.
TEST_F(StoreOutage, TheAutomaticLoginWaitsForTheStore) {
    const std::string hash = *hasher.hash("pw");
    storeAccount("bob", hash, 450);
    remember("bob", hash);
    store.setFailAll(true);
    LoginController& l = open();
    p.settle();
    expectConnectionLine();
    EXPECT_TRUE(l.loggingInPanel->activeSelf()) << "the form must not come up as if for a stranger";
    EXPECT_EQ(panelText(), login_texts::StoreUnreachable);
    p.advance(30.0);
    expectConnectionLine();
    EXPECT_FALSE(menuShown());

    expectMenuOnceTheStoreIsBack("bob", 450);
    EXPECT_EQ(panelText(), "Logging in...");
}

// The first read of the automatic login fails and the store is back for the next one.
TEST_F(StoreOutage, ARememberedLoginSurvivesOneFailedRead) {
    const std::string hash = *hasher.hash("pw");
    storeAccount("bob", hash, 450);
    remember("bob", hash);
    store.failNext(1);
    open();
    p.settle();
    expectConnectionLine();
    p.advance(RetryBackoff::kFirst);
    ASSERT_TRUE(settleUntil([&] { return menuShown(); }));
    expectMenuOpenedFor("bob", 450);
}

// Registration writes nothing while the name cannot be checked, says why, and creates the
// account once the store answers that the name is free.
TEST_F(StoreOutage, ARegistrationWaitsForTheStoreThenCreatesTheAccount) {
    open();
    click("SwitchButton");
    store.setFailAll(true);
    submitRegistration("ann", "pw", "pw");
    p.advance(LoginController::kRegisterDelay);
    p.settle();
    expectConnectionLine();
    p.advance(20.0);
    expectConnectionLine();
    EXPECT_EQ(writes(), 0);
    EXPECT_FALSE(menuShown());

    expectMenuOnceTheStoreIsBack("ann", 200);
    ASSERT_TRUE(account("ann"));
    EXPECT_TRUE(hasher.verify(*account("ann")->Password, "pw"));
}

// The account's write fails: it is tried again, and a try whose answer was lost (the record
// is there, with this registration's hash text) is no "Username already exists".
TEST_F(StoreOutage, AFailedAccountWriteIsTriedAgain) {
    struct Case {
        const char* name;
        bool storedMeanwhile;  // the lost try was stored after all
        bool ours;             // ... by this registration, not by another device
        const char* expected;  // the status line at the end; empty: the menu opened
    };
    const Case cases[] = {
        {"lost", false, false, ""},
        {"stored, answer lost", true, true, ""},
        {"another device took the name", true, false, "Username already exists"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = "ann" + std::to_string(index++);
        menu.calls.clear();
        open();  // a screen of its own for each case
        click("SwitchButton");
        submitRegistration(name, "pw", "pw");
        p.settle();  // the name check answers "no record"
        store.failNext(1);
        p.advance(LoginController::kRegisterDelay);
        p.settle();
        expectConnectionLine();
        if (c.storedMeanwhile) {
            storeAccount(name, c.ours ? session.password : "someone else's", 200);
        }
        p.advance(RetryBackoff::kFirst);
        p.settle();
        if (*c.expected == '\0') {
            EXPECT_EQ(menu.calls.size(), 2u);
            ASSERT_TRUE(account(name));
            EXPECT_EQ(account(name)->Password, session.password);
        } else {
            EXPECT_EQ(errorText(), c.expected);
            EXPECT_TRUE(menu.calls.empty());
        }
    }
}

// A slow store whose answer comes after the two seconds: the answer decides.
TEST_F(StoreOutage, ALateAnswerOfTheNameCheckDecides) {
    open();
    click("SwitchButton");
    store.setDelay(2.5);
    submitRegistration("ann", "pw", "pw");
    p.advance(LoginController::kRegisterDelay);
    EXPECT_EQ(errorText(), login_texts::MainMenu);
    EXPECT_EQ(writes(), 0);
    p.advance(0.5);
    EXPECT_EQ(writes(), 1) << "the name is free";
    p.advance(2.5);  // the write's answer
    ASSERT_TRUE(settleUntil([&] { return menuShown(); }));
    ASSERT_TRUE(account("ann"));
    EXPECT_EQ(account("ann")->Coins, 200);
}

}  // namespace
