// The scroll view: only rows wholly inside the window show, wheel and drag move the list
// within its ends, a drag is no click, and clearing a long list is one removal.

#include <gtest/gtest.h>

#include "platform/headless/recording_audio.h"

#include <memory>

#include "platform/audio.h"
#include "platform/scene.h"
#include "platform/scroll_view.h"
#include "platform/template_library.h"

using namespace kl;

namespace {

class Scrolling : public ::testing::Test {
  protected:
    Scrolling() {
        auto root = std::make_unique<ScreenObject>("Root");
        root->size = {1080, 1920};
        root->localPosition = {540, 960, 0};
        ScreenObject& r = scene.addRoot(std::move(root));
        auto viewport = std::make_unique<ScreenObject>("Window");
        viewport->size = {900, 500};  // five rows of 90 with 10 between, and a bit
        ScreenObject& v = r.addChild(std::move(viewport));
        auto content = std::make_unique<ScreenObject>("Rows");
        content->size = v.size;
        ScreenObject& c = v.addChild(std::move(content));
        view = &v.addBehaviour<ScrollView>(v, c, 90.0f, 10.0f);
    }

    void addRows(int count) {
        for (int i = 0; i < count; ++i) {
            auto row = std::make_unique<ScreenObject>("row" + std::to_string(i));
            row->size = {880, 90};
            view->content().addChild(std::move(row));
        }
        view->refresh();
    }
    std::vector<std::size_t> shownRows() const {
        std::vector<std::size_t> out;
        for (std::size_t k = 0; k < view->content().childCount(); ++k) {
            if (view->content().child(k)->activeSelf()) {
                out.push_back(k);
            }
        }
        return out;
    }
    Vec2 centre() const { return {540, 960}; }

    TemplateLibrary templates{""};
    RecordingAudio audio;
    Scene scene{templates, audio};
    ScrollView* view = nullptr;
};

TEST_F(Scrolling, ShowsOnlyRowsWhollyInsideTheWindow) {
    addRows(1000);
    EXPECT_EQ(shownRows(), (std::vector<std::size_t>{0, 1, 2, 3, 4}));
    const struct {
        float offset;
        std::vector<std::size_t> rows;
    } rows[] = {
        {50, {1, 2, 3, 4}},  // row 0 cut at the top, row 5 at the bottom
        {100, {1, 2, 3, 4, 5}},
        {1e9f, {995, 996, 997, 998, 999}},  // held at the end
        {-5, {0, 1, 2, 3, 4}},              // held at the start
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.offset);
        view->scrollTo(row.offset);
        EXPECT_EQ(shownRows(), row.rows);
    }
    EXPECT_FLOAT_EQ(view->maxOffset(), 1000 * 100 - 10 - 500);
    // A shown row sits inside the window on the canvas.
    view->scrollTo(100);
    const ScreenObject& first = *view->content().child(1);
    EXPECT_FLOAT_EQ(first.position().y - first.size.y / 2, 960 - 250);
}

TEST_F(Scrolling, AShortListDoesNotMove) {
    addRows(3);
    view->scrollBy(300);
    EXPECT_FLOAT_EQ(view->offset(), 0);
    EXPECT_EQ(shownRows(), (std::vector<std::size_t>{0, 1, 2}));
}

TEST_F(Scrolling, WheelAndDragMoveTheListUnderThePointerOnly) {
    addRows(100);
    ScrollInput input;
    EXPECT_FALSE(input.wheel(scene, {540, 100}, 1.0f)) << "outside the window";
    EXPECT_TRUE(input.wheel(scene, centre(), -1.0f));
    EXPECT_FLOAT_EQ(view->offset(), 300);  // three rows a notch
    input.wheel(scene, centre(), 1.0f);
    EXPECT_FLOAT_EQ(view->offset(), 0);

    input.press(scene, centre());
    EXPECT_FALSE(input.move(scene, {540, 955})) << "a small slip is still a click";
    EXPECT_TRUE(input.move(scene, {540, 760}));
    EXPECT_FLOAT_EQ(view->offset(), 200);  // dragged up by 200 from the press
    EXPECT_TRUE(input.release());

    input.press(scene, centre());
    EXPECT_FALSE(input.release()) << "a press without a move is a click";
}

TEST_F(Scrolling, ClearingEmptiesAtOnceAndKeepsTheContentsName) {
    addRows(10000);
    view->scrollTo(5000);
    ScreenObject& fresh = view->clear(scene);
    EXPECT_EQ(fresh.name(), "Rows");
    EXPECT_EQ(fresh.childCount(), 0u);
    EXPECT_FLOAT_EQ(view->offset(), 0);
    EXPECT_EQ(scene.find("row7"), nullptr) << "the old rows are gone from lookups at once";
    scene.flushDestroyed();
    EXPECT_EQ(view->viewport().childCount(), 1u);
    ScrollInput input;
    input.press(scene, centre());
    scene.destroy(view->viewport());
    EXPECT_FALSE(input.move(scene, {540, 700})) << "the list went during the drag";
}

}  // namespace
