#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "match_device.h"
#include "session/settings_keys.h"

using namespace kl;

namespace {

// The real match screen on the headless platform at the start of this device's first turn:
// side 1 has it at once; side 2 gets it once side 1's record says its turn is over. The
// sounds of the start are forgotten.
struct MatchBoard : MatchDevice {
    ScreenObject* canvas = nullptr;

    void start(const char* myName, const char* enemyName) {
        open(myName, enemyName);
        canvas = &game->canvas();
        enemyWrites(enemyRecord(false));
        if (game->mySide() == Side::Two) {
            platform.advance(3.5);  // the hand-over block of the start
            ASSERT_TRUE(game->sideState(Side::Two).canMoveAPiece());
        }
        platform.audio.played.clear();
    }

    std::vector<std::string> shownMarkers() const {
        std::vector<std::string> out;
        for (int r = 1; r <= 8; ++r) {
            for (int c = 1; c <= 8; ++c) {
                if (game->marker(r, c)->activeSelf()) {
                    out.push_back(std::to_string(r * 10 + c));
                }
            }
        }
        return out;
    }
    std::vector<std::string> shownHighlights() const {
        std::vector<std::string> out;
        for (int r = 1; r <= 8; ++r) {
            for (int c = 1; c <= 8; ++c) {
                if (game->highlight(r, c)->activeSelf()) {
                    out.push_back(std::to_string(r * 10 + c));
                }
            }
        }
        return out;
    }
    Color highlightColour(int r, int c) const {
        return game->highlight(r, c)->child(0)->image->color;
    }
    ScreenObject* piece1(int id) { return game->sideState(Side::One).pieceObjects()[id]; }
    ScreenObject* piece2(int id) { return game->sideState(Side::Two).pieceObjects()[id]; }
    Vec2 canvasPointOf(ScreenObject* o) { return {o->position().x, o->position().y}; }
};

// Ids: 0..7 the back row from column 1, 8..15 the pawns from column 1.
constexpr int kKnightB = 1, kPawnD = 11, kPawnE = 12, kRookA = 0;

TEST_F(MatchBoard, SetUpMarksStartSquaresWiresMarkersAndChoosesSides) {
    start("alice", "bob");
    EXPECT_EQ(game->mySide(), Side::One);
    for (int r = 0; r <= 8; ++r) {
        for (int c = 0; c <= 8; ++c) {
            EXPECT_EQ(game->board().pieces1Positions[r][c], c >= 1 && r >= 7) << r << c;
            EXPECT_EQ(game->board().pieces2Positions[r][c], c >= 1 && r >= 1 && r <= 2) << r << c;
        }
    }
    ScreenObject* board = canvas->findChild("Board");
    EXPECT_EQ(game->marker(3, 5), board->child(2)->child(4)->child(0));
    EXPECT_EQ(shownMarkers(), std::vector<std::string>{});

    // The template's records match the start squares.
    for (Side side : {Side::One, Side::Two}) {
        for (const Piece& p : game->board().pieces(side)) {
            EXPECT_TRUE(game->board().occupied(side, p.record.CurrentRow, p.record.CurrentColumn));
        }
    }

    // Side 1's device: side 2's pieces do not react and let clicks through.
    EXPECT_FALSE(piece2(kPawnD)->button->enabled);
    EXPECT_FALSE(piece2(kPawnD)->image->raycastTarget);
    EXPECT_TRUE(piece1(kPawnD)->button->enabled);
}

TEST_F(MatchBoard, ASecondMatchScreenLeavesTheFirstOnesPiecesAlone) {
    start("alice", "bob");  // side 1 here: its own pieces respond
    MatchController* first = game;
    start("bob", "alice");  // a second screen alive at once (a rematch, two devices in a test)
    EXPECT_EQ(game->mySide(), Side::Two);
    EXPECT_FALSE(piece1(kPawnE)->button->enabled);
    EXPECT_TRUE(first->sideState(Side::One).pieceObjects()[kPawnE]->button->enabled);
    EXPECT_TRUE(first->sideState(Side::One).pieceObjects()[kPawnE]->image->raycastTarget);
}

TEST_F(MatchBoard, TheNameThatSortsLaterPlaysSide2) {
    start("bob", "alice");
    EXPECT_EQ(game->mySide(), Side::Two);
    EXPECT_FALSE(piece1(kPawnE)->button->enabled);
    EXPECT_TRUE(piece2(kPawnE)->button->enabled);
}

TEST_F(MatchBoard, SelectingShowsLegalTargetsPlaysClickAndPublishes) {
    start("alice", "bob");
    platform.click(*piece1(kPawnE));
    EXPECT_EQ(shownMarkers(), (std::vector<std::string>{"55", "65"}));
    EXPECT_EQ(platform.audio.played, std::vector<std::string>{"click"});
    EXPECT_EQ(session.currentPieceId, kPawnE);
    EXPECT_EQ(session.finalMoveRow, -1);
    EXPECT_EQ(session.finalMoveColumn, -1);

    // A second selection replaces the first one's markers.
    platform.click(*piece1(kKnightB));
    EXPECT_EQ(shownMarkers(), (std::vector<std::string>{"61", "63"}));
    EXPECT_EQ(session.currentPieceId, kKnightB);
    platform.click(*piece1(kRookA));
    EXPECT_EQ(shownMarkers(), std::vector<std::string>{});
}

TEST_F(MatchBoard, NoSelectionWhenNotAllowedOrSilencedOrOutOfRange) {
    start("alice", "bob");
    platform.settings->setInt(settings_keys::Sfx, -1);
    platform.click(*piece1(kPawnE));
    EXPECT_TRUE(platform.audio.played.empty());  // sound off, selection still made
    EXPECT_EQ(shownMarkers().size(), 2u);

    // Ids out of range, and the opponent's pieces, which this device never moves.
    session.currentPieceId = 77;
    game->onPieceClick(Side::One, -1);
    game->onPieceClick(Side::One, 16);
    game->onPieceClick(Side::Two, kPawnD);
    EXPECT_EQ(session.currentPieceId, 77);
    EXPECT_EQ(shownMarkers().size(), 2u);

    // Once the move of the turn is made, selecting is no longer allowed.
    platform.click(*game->marker(5, 5));
    session.currentPieceId = 77;
    platform.click(*piece1(kKnightB));
    game->onPieceClick(Side::One, kKnightB);
    EXPECT_EQ(session.currentPieceId, 77);
    EXPECT_TRUE(shownMarkers().empty());
}

// The same board code runs for either side; rows are mirrored for side 2 (row r of side 1
// is row 9 - r of side 2), columns are not.
struct SideCase {
    const char* me;
    const char* enemy;
    Side side;
};
void PrintTo(const SideCase& c, std::ostream* os) {
    *os << (c.side == Side::One ? "side 1" : "side 2");
}

struct BothSides : MatchBoard, ::testing::WithParamInterface<SideCase> {
    Side mine() const { return GetParam().side; }
    int row(int side1Row) const { return mine() == Side::One ? side1Row : 9 - side1Row; }
    std::string square(int side1Row, int column) const {
        return std::to_string(row(side1Row) * 10 + column);
    }
    ScreenObject* own(int id) { return mine() == Side::One ? piece1(id) : piece2(id); }
    ScreenObject* theirs(int id) { return mine() == Side::One ? piece2(id) : piece1(id); }
    bool canMove() const { return game->sideState(mine()).canMoveAPiece(); }
    // The opponent's move, as its record makes this device replay it.
    void opponentMoves(int id, int side1Row, int column) {
        game->playMove(opponent(mine()), id, row(side1Row), column);
    }
    const Piece& pieceOf(Side side, int id) { return game->board().pieces(side)[id]; }
    bool occupied(Side side, int side1Row, int column) {
        return game->board().occupied(side, row(side1Row), column);
    }
};

TEST_P(BothSides, OwnMoveUpdatesBoardHighlightsAndOffersDoneLater) {
    start(GetParam().me, GetParam().enemy);
    platform.click(*own(kPawnE));
    platform.click(*game->marker(row(5), 5));

    EXPECT_EQ(session.finalMoveRow, row(5));
    EXPECT_EQ(session.finalMoveColumn, 5);
    EXPECT_FALSE(canMove());
    EXPECT_EQ(shownMarkers(), std::vector<std::string>{});
    EXPECT_EQ(platform.audio.played, (std::vector<std::string>{"click", "move"}));
    const PieceState& record = pieceOf(mine(), kPawnE).record;
    EXPECT_EQ(record.CurrentRow, row(5));
    EXPECT_FALSE(record.isFirstMove);
    EXPECT_FALSE(occupied(mine(), 7, 5));
    EXPECT_TRUE(occupied(mine(), 5, 5));
    std::vector<std::string> squares{square(5, 5), square(7, 5)};
    std::sort(squares.begin(), squares.end());
    EXPECT_EQ(shownHighlights(), squares);
    EXPECT_EQ(highlightColour(row(7), 5), *Color::fromHtml("#FFD700"));
    EXPECT_EQ(highlightColour(row(5), 5), *Color::fromHtml("#FFA500"));

    // Clicks on pieces do nothing for the rest of the turn.
    platform.click(*own(kKnightB));
    EXPECT_EQ(shownMarkers(), std::vector<std::string>{});

    platform.advance(1.4);
    EXPECT_FALSE(game->finishRoundButton()->activeSelf());
    platform.advance(0.2);
    EXPECT_TRUE(game->finishRoundButton()->activeSelf());
    EXPECT_EQ(widget("DoneReminderAnim")->animator->currentState(), "DoneReminder");
    EXPECT_TRUE(game->didFirstMove());

    // The piece has slid onto its new square.
    platform.advance(2.0);
    const Vec3 at = own(kPawnE)->position();
    const Vec3 marker = game->marker(row(5), 5)->position();
    EXPECT_NEAR(at.x, marker.x, 0.01);
    EXPECT_NEAR(at.y, marker.y, 0.01);
}

TEST_P(BothSides, OpponentsMoveReplaysWithoutPublishing) {
    start(GetParam().me, GetParam().enemy);
    session.finalMoveRow = -1;
    opponentMoves(kPawnD, 4, 4);
    EXPECT_EQ(session.finalMoveRow, -1);
    EXPECT_TRUE(canMove());
    EXPECT_EQ(platform.audio.played, std::vector<std::string>{"move"});
    std::vector<std::string> squares{square(4, 4), square(2, 4)};
    std::sort(squares.begin(), squares.end());
    EXPECT_EQ(shownHighlights(), squares);
    EXPECT_TRUE(occupied(opponent(mine()), 4, 4));
    platform.advance(3.0);
    EXPECT_FALSE(game->finishRoundButton()->activeSelf());
}

TEST_P(BothSides, CaptureThroughTheEnemyPieceFillsTheTakenRow) {
    start(GetParam().me, GetParam().enemy);
    opponentMoves(kPawnD, 6, 4);  // the opponent's pawn, as read from its record
    platform.advance(2.0);

    platform.click(*own(kPawnE));
    std::vector<std::string> targets{square(5, 5), square(6, 4), square(6, 5)};
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(shownMarkers(), targets);
    // A pointer click on the enemy pawn passes through it to the marker beneath.
    EXPECT_TRUE(platform.clickAt(canvasPointOf(theirs(kPawnD))));

    const Side enemySide = opponent(mine());
    const Piece& taken = pieceOf(enemySide, kPawnD);
    EXPECT_FALSE(taken.imageEnabled);
    EXPECT_EQ(taken.record.CurrentRow, -1);
    EXPECT_EQ(taken.record.CurrentColumn, -1);
    EXPECT_FALSE(theirs(kPawnD)->image->enabled);
    EXPECT_FALSE(occupied(enemySide, 6, 4));
    EXPECT_TRUE(occupied(mine(), 6, 4));
    EXPECT_EQ(game->sideState(mine()).takenIndex(), 1);
    const auto& row = game->sideState(mine()).takenPieces();
    EXPECT_TRUE(row[0]->image->enabled);
    EXPECT_EQ(row[0]->image->picture, game->sideState(enemySide).images()[1]);
    EXPECT_FALSE(row[1]->image->enabled);
}

INSTANTIATE_TEST_SUITE_P(Sides, BothSides,
                         ::testing::Values(SideCase{"alice", "bob", Side::One},
                                           SideCase{"bob", "alice", Side::Two}),
                         [](const auto& info) {
                             return std::string(info.param.side == Side::One ? "Side1" : "Side2");
                         });

TEST_F(MatchBoard, BadMovesFromOutsideOnlyHideTheHighlights) {
    start("alice", "bob");
    game->playMove(Side::Two, kPawnD, 4, 4);
    const BoardModel before = game->board();
    const struct {
        int piece, row, column;
    } cases[] = {{99, 5, 5},     {-1, 5, 5},       {kPawnE, 0, 5},
                 {kPawnE, 5, 9}, {kPawnE, -1, -1}, {kPawnE, 100, 3}};
    for (const auto& c : cases) {
        game->playMove(Side::Two, c.piece, c.row, c.column);
        EXPECT_EQ(game->board(), before) << c.piece << " " << c.row << " " << c.column;
        EXPECT_EQ(shownHighlights(), std::vector<std::string>{});
    }
    EXPECT_EQ(platform.audio.played.size(), 1u);
}

TEST_F(MatchBoard, SlideCoversAQuarterOfTheWayPerStep) {
    start("alice", "bob");
    const Vec3 from = piece2(kPawnD)->position();
    game->playMove(Side::Two, kPawnD, 4, 4);
    const Vec2 to = game->sideState(Side::Two).positionToMoveTo();
    game->slideStep(0.02);
    const Vec3 after = piece2(kPawnD)->position();
    EXPECT_FLOAT_EQ(after.y, from.y + (to.y - from.y) * 0.24f);
    EXPECT_FLOAT_EQ(after.x, from.x);
    ASSERT_TRUE(game->sideState(Side::Two).pieceToMove().has_value());
    game->slideStep(0.1);  // a step of 1/12 s or more lands at once
    EXPECT_EQ(piece2(kPawnD)->position().y, to.y);
    game->slideStep(0.02);
    EXPECT_FALSE(game->sideState(Side::Two).pieceToMove().has_value());
}

}  // namespace
