// Drags as a screen hears them: press on an object, motion with the position, release with
// the object under it, from the headless pointer and from the window's mouse alike; clicks
// stay as they were, and a drag whose object goes or whose window hides ends.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/headless_pointer.h"
#include "tests/app/offscreen_platform.h"

using namespace kl;

namespace {

// Children sit at offsets from the board's centre: Piece is centred at 540 - 300 = 240 and spans x
// 140 to 340, Square at 540 + 300 = 840 and spans 740 to 940, both y 860 to 1060.
const char* kBoard = R"({"name": "Board", "pos": [540, 960], "size": [1080, 1920], "children": [
  {"name": "Piece", "pos": [-300, 0], "size": [200, 200], "image": {"color": "#FFFFFF"}, "button": {}},
  {"name": "Square", "pos": [300, 0], "size": [200, 200], "image": {"color": "#808080"}, "button": {}}
]})";

// Writes what it hears as "down Piece", "move Square drag", "up Square", "cancel".
class DragLog final : public Behaviour, public PointerListener {
  public:
    // Holds a reference to the fixture's list, which the click callbacks write to as well, so one
    // log shows the order of pointer events and clicks.
    explicit DragLog(std::vector<std::string>& log) : log_(log) {}
    void onPointerDown(const PointerEvent& e) override { log_.push_back("down " + name(e)); }
    void onPointerMove(const PointerEvent& e) override {
        log_.push_back("move " + name(e) + (e.dragging ? " drag" : ""));
    }
    // Unlike `over`, `pressed` is used without a null check: a press that starts on nothing is not
    // reported here at all, so neither is its release.
    void onPointerUp(const PointerEvent& e) override {
        log_.push_back("up " + name(e) + " from " + e.pressed->name());
    }
    void onPointerCancel() override { log_.push_back("cancel"); }

  private:
    static std::string name(const PointerEvent& e) {
        return e.over != nullptr ? e.over->name() : "nothing";
    }
    std::vector<std::string>& log_;
};

// kNearPiece is 5 units from kPiece on each axis and still on Piece; kEmpty lies below both
// children, whose lower edge is at 1060.
constexpr Vec2 kPiece{240, 960}, kSquare{840, 960}, kNearPiece{245, 965}, kEmpty{540, 1700};

using Log = std::vector<std::string>;

struct HeadlessDrag : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(platform.templates.add("Board", kBoard).has_value());
        board = platform.scene.instantiate("Board");
        // The listener sits on the parent, while the presses land on its children, so the tests
        // also rely on events reaching a listener further up the tree.
        board->addBehaviour<DragLog>(log);
        for (const char* name : {"Piece", "Square"}) {
            board->findChild(name)->button->onClick(
                [this, name] { log.push_back("click " + std::string(name)); });
        }
    }
    // Must stay declared before the pointer, which is built from it.
    HeadlessPlatform platform{KL_ASSETS_DIR "/templates"};
    HeadlessPointer pointer{platform};
    ScreenObject* board = nullptr;
    Log log;
};

TEST_F(HeadlessDrag, ADragToAnotherObjectIsADropAndNoClick) {
    // Two steps put the first motion at x = 540, in the gap between Piece (up to 340) and Square
    // (from 740), hence "move nothing drag". The result is false because no click came of it.
    EXPECT_FALSE(pointer.drag(kPiece, kSquare, 2));
    EXPECT_EQ(log,
              (Log{"down Piece", "move nothing drag", "move Square drag", "up Square from Piece"}));
}

TEST_F(HeadlessDrag, APressAndReleaseOnOneObjectIsStillAClickAfterTheRelease) {
    pointer.press(kPiece);
    pointer.moveTo(kNearPiece);  // a tremor, not a drag
    EXPECT_TRUE(pointer.release(kNearPiece));
    EXPECT_EQ(log, (Log{"down Piece", "move Piece", "up Piece from Piece", "click Piece"}));
}

TEST_F(HeadlessDrag, PressesOnNothingAndOnObjectsWithoutAListenerReachNoListener) {
    std::vector<const ScreenObject*> presses;
    // The hook hears the pressed object itself, or null for a press on nothing, whether or not a
    // listener exists.
    pointer.tracker.onPress = [&presses](const ScreenObject* target) { presses.push_back(target); };
    pointer.drag(kEmpty, kSquare);
    EXPECT_TRUE(log.empty());
    // With its only listener disabled the board behaves as if it had none, yet onPress still
    // reports Piece.
    board->getBehaviour<DragLog>()->enabled = false;
    pointer.drag(kPiece, kSquare);
    EXPECT_TRUE(log.empty());
    // The press is heard either way (an ad waits after it).
    EXPECT_EQ(presses, (std::vector<const ScreenObject*>{nullptr, board->findChild("Piece")}));
}

TEST_F(HeadlessDrag, AnObjectRemovedMidDragEndsTheDragWithoutATouch) {
    pointer.press(kPiece);
    // The listener is on the board and survives, so a "cancel" or "up" sent after the removal
    // would show in the log.
    platform.scene.destroy(*board->findChild("Piece"));
    platform.settle();  // gone for good: its memory is freed
    pointer.moveTo(kSquare);
    EXPECT_FALSE(pointer.release(kSquare));
    EXPECT_EQ(log, (Log{"down Piece"}));
}

TEST_F(HeadlessDrag, ANewPressCancelsOneThatWasNeverReleased) {
    pointer.press(kPiece);
    // The first press is closed with a cancel before the second is reported, so a listener never
    // has two open at once.
    pointer.press(kSquare);
    EXPECT_EQ(log, (Log{"down Piece", "cancel", "down Square"}));
}

// The window's mouse takes the same path.
struct SdlDrag : ::testing::Test {
    void SetUp() override {
        std::string error;
        platform = makeOffscreenPlatform(540, 960, error);
        ASSERT_NE(platform, nullptr) << error;
        ASSERT_TRUE(platform->templates.add("Board", kBoard).has_value());
        board = platform->scene.instantiate("Board");
        board->addBehaviour<DragLog>(log);
        board->findChild("Square")->button->onClick([this] { log.push_back("click Square"); });
    }
    // Pumps after each event, so it is fully handled before the next is pushed.
    void push(Uint32 type, Vec2 canvasPoint) {
        SDL_Event e = mouseEvent(*platform, type, canvasPoint);
        SDL_PushEvent(&e);
        platform->pumpEvents();
    }
    std::unique_ptr<SdlPlatform> platform;
    ScreenObject* board = nullptr;
    Log log;
};

TEST_F(SdlDrag, TheMouseDragsAndClicksThroughTheSameEvents) {
    push(SDL_MOUSEBUTTONDOWN, kPiece);
    // One motion straight to Square, so no "move nothing drag" comes between. The later press and
    // release on Square do click, which the drop on it did not.
    push(SDL_MOUSEMOTION, kSquare);
    push(SDL_MOUSEBUTTONUP, kSquare);
    push(SDL_MOUSEBUTTONDOWN, kSquare);
    push(SDL_MOUSEBUTTONUP, kSquare);
    EXPECT_EQ(log, (Log{"down Piece", "move Square drag", "up Square from Piece", "down Square",
                        "up Square from Square", "click Square"}));
}

TEST_F(SdlDrag, HidingTheWindowCancelsAHeldDrag) {
    push(SDL_MOUSEBUTTONDOWN, kPiece);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_MINIMIZED;
    SDL_PushEvent(&e);
    platform->pumpEvents();
    // The drag has already ended, so this late release is neither an "up" nor a drop.
    push(SDL_MOUSEBUTTONUP, kSquare);
    EXPECT_EQ(log, (Log{"down Piece", "cancel"}));
}

}  // namespace
