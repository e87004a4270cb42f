/*
 * Runs the scene, templates and input on the headless platform, with no window or renderer. The
 * fixture registers one panel template, and its tests instantiate it, act on the copies through
 * the platform and look at the resulting tree. Destruction is deferred: an object leaves lookups
 * at once but stays in the tree until the step ends. The remaining tests cover template and colour
 * parsing, typing into a text input, and the grid that places its children.
 */
#include <gtest/gtest.h>

#include "platform/headless/headless_platform.h"

using namespace kl;

namespace {

// Child positions are offsets from the parent's centre, so with the panel at x 540 the two cells
// lie at 440 and 640. Row comes before Cover and Blocker, which puts those two above the cells.
// The tests rely on this child order and on both "rows" tags.
const char* kPanel = R"({
  "name": "Panel", "pos": [540, 960], "size": [1080, 1920],
  "children": [
    {"name": "Row", "tag": "rows", "children": [
      {"name": "Cell", "pos": [-100, 0], "size": [100, 100], "button": {}, "image": {}},
      {"name": "Cell2", "pos": [100, 0], "size": [100, 100], "button": {}, "image": {}}
    ]},
    {"name": "Hidden", "tag": "rows", "active": false},
    {"name": "Cover", "pos": [-100, 0], "size": [100, 100], "image": {"raycast": false}},
    {"name": "Blocker", "pos": [100, 0], "size": [100, 100], "image": {}}
  ]
})";

struct SceneTest : ::testing::Test {
    HeadlessPlatform platform{KL_ASSETS_DIR "/templates"};
    // A fatal failure here makes gtest skip the test body, so no test runs without its template.
    void SetUp() override { ASSERT_TRUE(platform.templates.add("Panel", kPanel)); }
};

TEST_F(SceneTest, CopiesOfTemplatesAreNamedAndFound) {
    ScreenObject* first = platform.scene.instantiate("Panel");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->name(), "Panel(Clone)");
    // A given name replaces the "(Clone)" name, and the copy becomes a child of the object passed
    // in.
    ScreenObject* named = platform.scene.instantiate("Panel", first, "Inner");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->parent(), first);
    EXPECT_EQ(platform.scene.find("Inner"), named);
    EXPECT_EQ(platform.scene.instantiate("NoSuchTemplate"), nullptr);

    // Children by index, and lookups skip hidden objects.
    EXPECT_EQ(first->child(0)->child(1)->name(), "Cell2");
    EXPECT_EQ(first->child(9), nullptr);
    EXPECT_EQ(platform.scene.find("Hidden"), nullptr);
    EXPECT_EQ(platform.scene.findWithTag("rows").size(), 2u);  // one Row in each copy
}

TEST_F(SceneTest, DestroyedObjectsVanishAtTheEndOfTheStep) {
    ScreenObject* panel = platform.scene.instantiate("Panel");
    platform.scene.destroy(*panel);
    EXPECT_EQ(platform.scene.find("Panel(Clone)"), nullptr);
    // The root is still in the tree after destroy, so pointers held during the step stay usable
    // until settle ends it.
    EXPECT_EQ(platform.scene.roots().size(), 1u);
    platform.settle();
    EXPECT_TRUE(platform.scene.roots().empty());
}

TEST_F(SceneTest, ClicksReachOnlyShownRespondingButtons) {
    ScreenObject* panel = platform.scene.instantiate("Panel");
    ScreenObject* cell = panel->child(0)->child(0);
    int clicks = 0;
    cell->button->onClick([&] { ++clicks; });

    EXPECT_TRUE(platform.click(*cell));
    cell->button->interactable = false;
    EXPECT_FALSE(platform.click(*cell));
    cell->button->interactable = true;
    cell->button->enabled = false;
    EXPECT_FALSE(platform.click(*cell));
    cell->button->enabled = true;
    // Hiding the parent row is enough to make the cell's button unresponsive, though the button
    // itself is enabled and interactable again.
    panel->child(0)->setActive(false);
    EXPECT_FALSE(platform.click(*cell));
    EXPECT_EQ(clicks, 1);
}

TEST_F(SceneTest, PointerClicksPassThroughImagesThatAreNoTarget) {
    ScreenObject* panel = platform.scene.instantiate("Panel");
    int left = 0, right = 0;
    panel->child(0)->child(0)->button->onClick([&] { ++left; });
    panel->child(0)->child(1)->button->onClick([&] { ++right; });

    // "Cover" lies on top of the left cell but lets clicks through; "Blocker" does not.
    EXPECT_TRUE(platform.clickAt({440, 960}));
    EXPECT_FALSE(platform.clickAt({640, 960}));
    // This point is inside the panel's 1080 by 1920 area, but the panel has neither an image nor a
    // button to take a click.
    EXPECT_FALSE(platform.clickAt({10, 10}));
    EXPECT_EQ(left, 1);
    EXPECT_EQ(right, 0);
}

TEST_F(SceneTest, HandlerMayDestroyItsOwnScreen) {
    ScreenObject* panel = platform.scene.instantiate("Panel");
    ScreenObject* cell = panel->child(0)->child(0);
    // The handler destroys the panel that holds the very button being clicked. The click has to
    // finish without touching freed objects, and it also ends the step, since the roots are empty
    // without a settle.
    cell->button->onClick([&] { platform.scene.destroy(*panel); });
    EXPECT_TRUE(platform.click(*cell));
    EXPECT_TRUE(platform.scene.roots().empty());
}

TEST(TemplateParse, RefusesMalformedTemplatesWithAReason) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"not json", "not valid JSON"},
        {R"({"pos": [1, 2]})", "a template node needs a name"},
        {R"({"name": "a", "pos": "x"})", "'pos' must be [x, y] or [x, y, z]"},
        {R"({"name": "a", "image": {"color": "red"}})",
         "'color' must be a colour like \"#RRGGBB\""},
        {R"({"name": "a", "children": [{"tag": "t"}]})", "a template node needs a name"},
    };
    for (const auto& c : cases) {
        const auto r = parseTemplate(c.text);
        // This must be fatal, because error() may not be read from a result that holds a value.
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error(), c.error) << c.text;
    }
}

TEST(ColorParse, ReadsHtmlNotation) {
    EXPECT_EQ(Color::fromHtml("#FFD700"), (Color{255, 215, 0, 255}));
    // The optional last pair is alpha: hex 80 is 128. Without it the colour is opaque, 255.
    EXPECT_EQ(Color::fromHtml("#FFA50080"), (Color{255, 165, 0, 128}));
    EXPECT_FALSE(Color::fromHtml("FFD700"));
    EXPECT_FALSE(Color::fromHtml("#FFD70"));
    EXPECT_FALSE(Color::fromHtml("#GGD700"));
}

TEST(TextInputTyping, KeepsTheCharacterLimitInCodePoints) {
    TextInput input;
    input.characterLimit = 3;
    // "ë" takes two bytes in UTF-8, so the three characters kept are four bytes long. Counting
    // bytes would cut the letter in half, and backspace must remove both of its bytes.
    input.type("Zoë!x");
    EXPECT_EQ(input.text, "Zoë");
    input.backspace();
    EXPECT_EQ(input.text, "Zo");
}

}  // namespace

namespace {

TEST(GridLayoutTest, CopiesUnderAGridFillItRowByRowFromTheTop) {
    HeadlessPlatform platform{KL_ASSETS_DIR "/templates"};
    ASSERT_TRUE(platform.templates.add("Grid", R"({"name": "Grid", "pos": [540, 960],
        "size": [1000, 1000], "grid": {"cell": [200, 100], "spacing": [20, 10],
        "padding": [0, 30], "columns": 3}})"));
    ASSERT_TRUE(platform.templates.add("Cell", R"({"name": "Cell", "size": [1, 1]})"));
    ScreenObject* grid = platform.scene.instantiate("Grid");
    for (int i = 0; i < 4; ++i) {
        platform.scene.instantiate("Cell", grid);
    }

    // Rows of three 200-wide cells with 20 between them, centred: x at -220, 0, 220.
    const struct {
        // y grows downwards from the grid's centre: the top edge is -500, plus 30 padding and half
        // a cell of 50 gives -420. The next row is 100 + 10 lower, at -310. The fourth cell starts
        // that row at the left and is not centred in it.
        float x, y;
    } expected[] = {{-220, -420}, {0, -420}, {220, -420}, {-220, -310}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(grid->child(i)->localPosition, (Vec3{expected[i].x, expected[i].y, 0})) << i;
        // The grid's cell size overrides the template's own size of 1 by 1.
        EXPECT_EQ(grid->child(i)->size, (Vec2{200, 100}));
    }
    // Removing a cell closes the gap.
    platform.scene.destroy(*grid->child(0));
    // The destroyed cell keeps its place until the step ends, so the layout can be checked only
    // after this.
    platform.settle();
    EXPECT_EQ(grid->child(0)->localPosition, (Vec3{-220, -420, 0}));
}

}  // namespace
