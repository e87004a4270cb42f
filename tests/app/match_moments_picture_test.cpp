// The match's moments as a player sees them in the drawn picture: a piece dragged under the
// pointer and dropped, the coordinates of a turned board, the red square of a king in check,
// the result box the moment the match is decided with its text inside it at every window
// size, and the "--" of a turn that ran out before the first move.

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "app/screens.h"
#include "platform/sdl/sdl_platform.h"
#include "screens/match/match_controller.h"
#include "screens/match/match_screen.h"
#include "session/settings_keys.h"
#include "tests/app/offscreen_platform.h"

using namespace kl;

namespace {

const Color kLight = *Color::fromHtml("#E9EDF0");
const Color kDark = *Color::fromHtml("#7C98AB");

bool near(SDL_Color c, Color want, int tolerance) {
    return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
           std::abs(c.b - want.b) <= tolerance;
}

struct Picture {
    explicit Picture(int width = 1080, int height = 1920) {
        std::string error;
        platform = makeOffscreenPlatform(width, height, error);
        EXPECT_NE(platform, nullptr) << error;
        if (platform != nullptr) {
            addMainCamera(platform->services());
        }
    }
    // The preview match as side 1, or as side 2 (the board turned when asked).
    MatchController* openAs(Side side, bool turned = false) {
        platform->settings->setInt(settings_keys::MyPiecesAtBottom, turned ? 1 : 0);
        if (side == Side::One) {
            game = showMatchPreview(platform->services(), keep);
        } else {
            auto preview = std::make_shared<PreviewSession>(platform->services());
            keep = preview;
            preview->state.username = "Zed";
            preview->state.enemyUsername = "Rival";
            preview->state.currentGameLink = preview->settings.gameDatabases[0];
            const ControllerContext context{platform->services(), preview->store, preview->settings,
                                            preview->ads, preview->state};
            game = openMatchScreen(context, *preview).value_or(nullptr);
        }
        settle();
        return game;
    }
    void settle(double seconds = 0.1) {
        platform->advance(seconds);
        platform->render();
    }
    Vec2 centre(int row, int column) const {
        const Vec3 p = game->view().widgets().markers[row][column]->position();
        return {p.x, p.y};
    }
    Vec2 centreOf(const ScreenObject* o) const { return {o->position().x, o->position().y}; }
    SDL_Color at(Vec2 canvasPoint) const {
        const Vec2 px = platform->canvasToPixel(canvasPoint);
        return platform->pixel(static_cast<int>(px.x), static_cast<int>(px.y))
            .value_or(SDL_Color{});
    }
    // Pixels of a canvas box (centre, size) near a colour.
    int count(Vec2 c, Vec2 size, Color colour, int tolerance = 40) const {
        const Vec2 from = platform->canvasToPixel({c.x - size.x / 2, c.y - size.y / 2});
        const Vec2 to = platform->canvasToPixel({c.x + size.x / 2, c.y + size.y / 2});
        int n = 0;
        for (int y = static_cast<int>(from.y); y < static_cast<int>(to.y); ++y) {
            for (int x = static_cast<int>(from.x); x < static_cast<int>(to.x); ++x) {
                n += near(platform->pixel(x, y).value_or(SDL_Color{}), colour, tolerance) ? 1 : 0;
            }
        }
        return n;
    }
    // Which pixels of a box differ from a colour: the shape of a glyph drawn on it.
    std::vector<bool> mask(Vec2 c, Vec2 size, Color ground) const {
        std::vector<bool> out;
        for (float y = c.y - size.y / 2; y < c.y + size.y / 2; y += 1) {
            for (float x = c.x - size.x / 2; x < c.x + size.x / 2; x += 1) {
                out.push_back(!near(at({x, y}), ground, 30));
            }
        }
        return out;
    }
    void mouse(Uint32 type, Vec2 point) {
        SDL_Event e = mouseEvent(*platform, type, point);
        SDL_PushEvent(&e);
        platform->pumpEvents();
    }

    std::shared_ptr<void> keep;
    std::unique_ptr<SdlPlatform> platform;
    MatchController* game = nullptr;
};

TEST(MatchMoments, ADraggedPieceIsDrawnUnderThePointerWithItsTargetsAndLandsWhereDropped) {
    Picture p;
    ASSERT_NE(p.openAs(Side::One), nullptr);
    p.settle(2.5);  // the clock runs
    const Vec2 e2 = p.centre(7, 5), e4 = p.centre(5, 5);
    const Vec2 g3 = p.centre(6, 7);
    const int emptyG3 = p.count(g3, {90, 90}, *Color::fromHtml("#FFFFFF"), 20);
    p.mouse(SDL_MOUSEBUTTONDOWN, e2);
    p.mouse(SDL_MOUSEMOTION, {e2.x + 60, e2.y - 60});
    p.mouse(SDL_MOUSEMOTION, g3);
    p.settle(0.05);
    // A white pawn's light body under the pointer, on a square of its own colour otherwise.
    EXPECT_GT(p.count(g3, {90, 90}, *Color::fromHtml("#FFFFFF"), 20), emptyG3 + 200);
    // Its targets show their dots; its own square shows it dimmed, not gone.
    EXPECT_LT(p.at(p.centre(6, 5)).g, kLight.g - 20);
    EXPECT_LT(p.at(e4).g, kDark.g - 20);
    p.mouse(SDL_MOUSEMOTION, e4);
    p.mouse(SDL_MOUSEBUTTONUP, e4);
    p.settle(1.0);
    EXPECT_TRUE(p.game->match().board().pieces1Positions[5][5]);
    EXPECT_EQ(p.count(g3, {90, 90}, *Color::fromHtml("#FFFFFF"), 20), emptyG3);
    EXPECT_GT(p.count(e4, {90, 90}, *Color::fromHtml("#FFFFFF"), 20), 200);
}

// The pieces of the back rows stand over the corners the labels share: off the picture.
void hidePieces(Picture& p) {
    for (Side side : {Side::One, Side::Two}) {
        for (ScreenObject* piece : p.game->view().widgets().side(side).pieces) {
            piece->image->enabled = false;
        }
    }
    p.settle();
}

TEST(MatchMoments, TheTurnedBoardNamesItsFilesFromTheOtherSide) {
    // The "a" is drawn at the bottom left for White and at the bottom right for Black.
    Picture white;
    ASSERT_NE(white.openAs(Side::One), nullptr);
    hidePieces(white);
    const auto& ww = white.game->view().widgets();
    const Vec2 labelSize{28, 34};
    const auto aForWhite = white.mask(white.centreOf(ww.fileLabels[0]), labelSize, kDark);
    const auto hForWhite = white.mask(white.centreOf(ww.fileLabels[7]), labelSize, kLight);
    Picture black;
    ASSERT_NE(black.openAs(Side::Two, true), nullptr);
    hidePieces(black);
    const auto& bw = black.game->view().widgets();
    const auto aForBlack = black.mask(black.centreOf(bw.fileLabels[7]), labelSize, kLight);
    const auto hForBlack = black.mask(black.centreOf(bw.fileLabels[0]), labelSize, kDark);
    EXPECT_GT(std::ranges::count(aForWhite, true), 20);
    EXPECT_EQ(aForWhite, aForBlack);
    EXPECT_EQ(hForWhite, hForBlack);
    EXPECT_NE(aForWhite, hForWhite);
}

TEST(MatchMoments, TheSquareOfTheKingInCheckIsRed) {
    Picture p;
    ASSERT_NE(p.openAs(Side::One), nullptr);
    MatchController& game = *p.game;
    constexpr int queen = 3, pawnE = 12, pawnF = 13;
    game.pieceClicked(Side::One, pawnE);
    game.squareClicked(5, 5);
    game.doneClicked();
    game.opponentMoved(*moveOf(game.match().board(), Side::Two, pawnF, 3, 6));
    game.opponentHandedOver();
    const Vec2 e8 = p.centre(1, 5);
    const Vec2 corner{e8.x - 50, e8.y - 50};  // beside the king's picture
    p.settle();
    EXPECT_TRUE(near(p.at(corner), kLight, 4));
    game.pieceClicked(Side::One, queen);
    game.squareClicked(4, 8);  // Qh5+
    p.settle();
    const SDL_Color red = p.at(corner);
    EXPECT_GT(red.r, 200);
    EXPECT_LT(red.g, 140);
    EXPECT_LT(red.b, 140);
}

TEST(MatchMoments, TheResultBoxIsUpTheMomentTheMatchIsDecided) {
    Picture p;
    ASSERT_NE(p.openAs(Side::One), nullptr);
    p.game->enableWinning();
    p.game->opponentLost();
    p.platform->render();  // no time has passed
    const ScreenObject* panel = p.game->view().widgets().winOrLosePanel;
    EXPECT_TRUE(near(p.at({panel->position().x - 250, panel->position().y}),
                     *Color::fromHtml("#1C2431"), 3));
    const ScreenObject* text = p.game->view().widgets().winOrLoseText.text;
    EXPECT_GT(p.count(p.centreOf(text), text->size, Color::white(), 30), 500);
    EXPECT_EQ(p.count(p.centreOf(p.game->view().widgets().timerText.text), {300, 100},
                      Color::white(), 30),
              0)
        << "the clock is cleared";
}

// The longest result text stays inside its box, above the coins line, however large the
// window.
class ResultTextFits : public ::testing::TestWithParam<std::pair<int, int>> {};

TEST_P(ResultTextFits, AtEveryWindowSize) {
    Picture p(GetParam().first, GetParam().second);
    ASSERT_NE(p.openAs(Side::One), nullptr);
    p.game->enableWinning();
    p.game->ownLossDeclared();
    p.platform->render();
    const MatchWidgets& w = p.game->view().widgets();
    ASSERT_EQ(w.winOrLoseText.get(), "You Lost\nOffline for\ntoo long");
    EXPECT_GT(
        p.count(p.centreOf(w.winOrLoseText.text), w.winOrLoseText.text->size, Color::white(), 30),
        0);
    // Nothing white in the coins line's box, nor between the box's top and the text's.
    EXPECT_EQ(p.count(p.centreOf(w.resultCoinsText), w.resultCoinsText->size, Color::white(), 60),
              0);
    const float panelTop = w.winOrLosePanel->position().y - w.winOrLosePanel->size.y / 2;
    const float textTop = w.winOrLoseText.text->position().y - w.winOrLoseText.text->size.y / 2;
    EXPECT_EQ(p.count({w.winOrLosePanel->position().x, (panelTop + textTop) / 2},
                      {500, textTop - panelTop}, Color::white(), 60),
              0);
}

INSTANTIATE_TEST_SUITE_P(Windows, ResultTextFits,
                         ::testing::Values(std::pair{1080, 1920}, std::pair{720, 1280},
                                           std::pair{540, 960}, std::pair{360, 640},
                                           std::pair{1536, 2048}),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" +
                                    std::to_string(info.param.second);
                         });

TEST(MatchMoments, ATurnThatRanOutBeforeTheFirstMoveShowsItsPassAtOnce) {
    Picture p;
    ASSERT_NE(p.openAs(Side::One), nullptr);
    const ScreenObject* list = p.game->view().widgets().moveList;
    const Vec2 firstRow{list->position().x, list->position().y - list->size.y / 2 + 34};
    const Vec2 rowSize{list->size.x - 40, 40};
    p.settle(91.0);  // the first turn's 90 seconds, after the start's wait
    ASSERT_EQ(p.game->match().moves().size(), 1u);
    EXPECT_GT(p.count(firstRow, rowSize, Color::white(), 40), 40);
}

}  // namespace
