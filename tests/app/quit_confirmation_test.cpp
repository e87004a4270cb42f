// Closing the window during a match asks first; the question is the real template over the
// headless scene, on the virtual clock.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/quit_confirmation.h"
#include "platform/headless/headless_platform.h"

using namespace kl;

namespace {

class QuitQuestion : public ::testing::Test {
  public:
    // Looked up afresh on each call, so it is null whenever no question is open, and a test never
    // holds on to an object that has since been destroyed.
    ScreenObject* overlay() const { return platform.scene.find(QuitConfirmation::kTemplate); }
    // False when the question or the button is missing, so clicking with nothing open is a plain
    // failure and not a null dereference.
    bool click(const char* button) {
        ScreenObject* o = overlay() == nullptr ? nullptr : overlay()->findDescendant(button);
        return o != nullptr && platform.click(*o);
    }

    HeadlessPlatform platform{KL_ASSETS_DIR "/templates"};
    bool inMatch = true;
    // Declared after the platform because it is built from the platform's services, and members
    // are built in declaration order. The lambda captures this and reads inMatch on each call, so
    // a test can end the match after the question is up.
    QuitConfirmation quit{platform.services(), [this] { return inMatch; }};
};

TEST_F(QuitQuestion, OutsideAMatchACloseClosesAtOnce) {
    inMatch = false;
    EXPECT_TRUE(quit.closeRequested());
    EXPECT_EQ(overlay(), nullptr);
}

TEST_F(QuitQuestion, InAMatchTheFirstCloseAsksOverTheScreen) {
    EXPECT_FALSE(quit.closeRequested());
    ASSERT_NE(overlay(), nullptr);
    EXPECT_TRUE(quit.asking());
    EXPECT_EQ(overlay()->findDescendant("QuitTitle")->label->text, "Leave the match?");
    EXPECT_EQ(overlay()->findDescendant("QuitLine")->label->text, "It counts as a loss");
    EXPECT_EQ(platform.scene.roots().back().get(), overlay()) << "drawn over every screen";
}

// What follows the first close, and whether the app then closes.
TEST_F(QuitQuestion, ASecondCloseWithinThreeSecondsOrYesCloses) {
    struct Case {
        const char* name;
        std::function<bool(QuitQuestion&)> then;  // true: the app closes
        bool closes;
        // What asking() must give after then has run. It is independent of closes: a second close
        // or a yes lets the app close while the question is still on screen.
        bool stillAsking;
    };
    const std::vector<Case> cases = {
        {"second close after 2.9 s",
         [](QuitQuestion& t) {
             t.platform.advance(2.9);
             return t.quit.closeRequested();
         },
         true, true},
        {"second close after 3.5 s asks again",
         [](QuitQuestion& t) {
             t.platform.advance(3.5);
             return t.quit.closeRequested();
         },
         false, true},
        {"a third close soon after the re-ask",
         [](QuitQuestion& t) {
             // This close comes after the three seconds, so it only asks again and starts a new
             // window. The next one is 4.5 s after the first close but 1.0 s after the re-ask, so
             // it closes.
             t.platform.advance(3.5);
             t.quit.closeRequested();
             t.platform.advance(1.0);
             return t.quit.closeRequested();
         },
         true, true},
        {"yes",
         [](QuitQuestion& t) {
             t.click("QuitYesButton");
             return t.platform.app.quitRequested;
         },
         true, true},
        {"no, then a close soon after asks again",
         [](QuitQuestion& t) {
             t.click("QuitNoButton");
             EXPECT_EQ(t.overlay(), nullptr);
             // 1.0 s is well inside the three seconds, so a false result shows that "no" also
             // forgot the earlier close.
             t.platform.advance(1.0);
             return t.quit.closeRequested() || t.platform.app.quitRequested;
         },
         false, true},
        {"escape answers no",
         [](QuitQuestion& t) {
             EXPECT_TRUE(t.platform.scene.broadcastBack());
             t.platform.settle();
             return t.platform.app.quitRequested;
         },
         false, false},
        {"the match ended meanwhile",
         [](QuitQuestion& t) {
             t.inMatch = false;
             // Far beyond the three seconds, so only the ended match can explain why the close is
             // accepted.
             t.platform.advance(10.0);
             return t.quit.closeRequested();
         },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessPlatform& p = platform;
        ASSERT_FALSE(quit.closeRequested());
        EXPECT_EQ(c.then(*this), c.closes);
        EXPECT_EQ(quit.asking(), c.stillAsking);
        // Back to a match with no question open.
        if (overlay() != nullptr) {
            p.scene.destroy(*overlay());
        }
        p.settle();
        EXPECT_FALSE(quit.asking());
        p.app.quitRequested = false;
        inMatch = true;
        // The cases share one fixture and one clock. Moving past the three seconds keeps this
        // case's last close from pairing with the first close of the next case.
        p.advance(10.0);
    }
}

TEST_F(QuitQuestion, TheQuestionTakesTheClicksMeantForTheScreenBeneath) {
    ASSERT_TRUE(platform.templates.add(
        "Beneath",
        R"({"name": "Beneath", "pos": [540, 960], "size": [1080, 1920], "button": {}})"));
    // Placed before the question is asked, so the question becomes the later root and lies on top.
    // It covers the full 1080 by 1920 canvas, so the click at (540, 200) would reach it if the
    // question let clicks through.
    ScreenObject* beneath = platform.scene.instantiate("Beneath");
    int clicks = 0;
    beneath->button->onClick([&] { ++clicks; });
    quit.closeRequested();
    platform.scene.markChanged();
    platform.clickAt({540, 200});  // on the shade, away from the card
    EXPECT_EQ(clicks, 0);
}

}  // namespace
