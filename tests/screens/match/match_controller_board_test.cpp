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
    using MatchDevice::MatchDevice;
    ScreenObject* canvas = nullptr;

    void start(const char* myName, const char* enemyName) {
        open(myName, enemyName);
        canvas = &game->canvas();
        enemyWrites(enemyRecord(false));
        if (game->match().mySide() == Side::Two) {
            platform.advance(3.5);  // the hand-over block of the start
            ASSERT_TRUE(game->match().mayMove());
        }
        platform.audio.played.clear();
    }

    std::vector<std::string> shownMarkers() const {
        std::vector<std::string> out;
        for (int r = 1; r <= 8; ++r) {
            for (int c = 1; c <= 8; ++c) {
                if (marker(r, c)->activeSelf()) {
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
                if (highlight(r, c)->activeSelf()) {
                    out.push_back(std::to_string(r * 10 + c));
                }
            }
        }
        return out;
    }
    Color highlightColour(int r, int c) const { return highlight(r, c)->child(0)->image->color; }
    ScreenObject* piece1(int id) { return w().side(Side::One).pieces[id]; }
    ScreenObject* piece2(int id) { return w().side(Side::Two).pieces[id]; }
    Vec2 canvasPointOf(ScreenObject* o) { return {o->position().x, o->position().y}; }
};

// Ids: 0..7 the back row from column 1, 8..15 the pawns from column 1.
constexpr int kKnightB = 1, kPawnA = 8, kPawnD = 11, kPawnE = 12, kRookA = 0;

TEST_F(MatchBoard, SetUpMarksStartSquaresWiresMarkersAndChoosesSides) {
    start("alice", "bob");
    EXPECT_EQ(game->match().mySide(), Side::One);
    for (int r = 0; r <= 8; ++r) {
        for (int c = 0; c <= 8; ++c) {
            EXPECT_EQ(game->match().board().pieces1Positions[r][c], c >= 1 && r >= 7) << r << c;
            EXPECT_EQ(game->match().board().pieces2Positions[r][c], c >= 1 && r >= 1 && r <= 2)
                << r << c;
        }
    }
    ScreenObject* board = canvas->findChild("Board");
    EXPECT_EQ(marker(3, 5), board->child(2)->child(4)->child(0));
    EXPECT_EQ(shownMarkers(), std::vector<std::string>{});

    // The template's records match the start squares.
    for (Side side : {Side::One, Side::Two}) {
        for (const Piece& p : game->match().board().pieces(side)) {
            EXPECT_TRUE(
                game->match().board().occupied(side, p.record.CurrentRow, p.record.CurrentColumn));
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
    EXPECT_EQ(game->match().mySide(), Side::Two);
    EXPECT_FALSE(piece1(kPawnE)->button->enabled);
    EXPECT_TRUE(first->view().widgets().side(Side::One).pieces[kPawnE]->button->enabled);
    EXPECT_TRUE(first->view().widgets().side(Side::One).pieces[kPawnE]->image->raycastTarget);
}

TEST_F(MatchBoard, TheNameThatSortsLaterPlaysSide2) {
    start("bob", "alice");
    EXPECT_EQ(game->match().mySide(), Side::Two);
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
    game->pieceClicked(Side::One, -1);
    game->pieceClicked(Side::One, 16);
    game->pieceClicked(Side::Two, kPawnD);
    EXPECT_EQ(session.currentPieceId, 77);
    EXPECT_EQ(shownMarkers().size(), 2u);

    // Once the move of the turn is made, selecting is no longer allowed.
    platform.click(*marker(5, 5));
    session.currentPieceId = 77;
    platform.click(*piece1(kKnightB));
    game->pieceClicked(Side::One, kKnightB);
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
    bool canMove() const { return game->match().mayMove(); }
    // This device's move and Done, then the hand-over block.
    void ownMoveAndDone(int id, int side1Row, int column) {
        platform.click(*own(id));
        platform.click(*marker(row(side1Row), column));
        platform.advance(1.6);
        platform.click(*w().finishRoundButton);
        platform.advance(3.1);
    }
    // The opponent's move as its record brings it in its turn; with `handOver` its turn
    // then ends and the own turn begins.
    void opponentMoves(int id, int side1Row, int column, bool handOver = true) {
        GameUser r = enemyRecord(true, 85);
        r.CurrentPieceId = id;
        r.FinalMoveRow = row(side1Row);
        r.FinalMoveColumn = column;
        enemyWrites(r);
        platform.advance(1.0);
        if (handOver) {
            r.isMyTurn = false;
            r.RoundTimer = 90;
            enemyWrites(r);
            platform.advance(1.0);
        }
    }
    // Side 2 waits for side 1's first move: a quiet one far from the centre.
    void untilTheOpponentsTurn() {
        if (mine() == Side::One) {
            ownMoveAndDone(kPawnA, 6, 1);  // a2-a3
        }
    }
    const Piece& pieceOf(Side side, int id) { return game->match().board().pieces(side)[id]; }
    bool occupied(Side side, int side1Row, int column) {
        return game->match().board().occupied(side, row(side1Row), column);
    }
};

TEST_P(BothSides, OwnMoveUpdatesBoardHighlightsAndOffersDoneLater) {
    start(GetParam().me, GetParam().enemy);
    platform.click(*own(kPawnE));
    platform.click(*marker(row(5), 5));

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
    EXPECT_FALSE(w().finishRoundButton->activeSelf());
    platform.advance(0.2);
    EXPECT_TRUE(w().finishRoundButton->activeSelf());
    EXPECT_EQ(widget("DoneReminderAnim")->animator->currentState(), "DoneReminder");
    EXPECT_TRUE(game->view().doneOffered());

    // The piece has slid onto its new square.
    platform.advance(2.0);
    const Vec3 at = own(kPawnE)->position();
    const Vec3 square = marker(row(5), 5)->position();
    EXPECT_NEAR(at.x, square.x, 0.01);
    EXPECT_NEAR(at.y, square.y, 0.01);
}

TEST_P(BothSides, OpponentsMoveReplaysWithoutPublishing) {
    start(GetParam().me, GetParam().enemy);
    ownMoveAndDone(kPawnA, 6, 1);  // the own turn's move: a2-a3 (or a7-a6)
    platform.audio.played.clear();
    opponentMoves(kPawnD, 4, 4, false);
    EXPECT_EQ(session.finalMoveRow, row(6));  // still the own move's
    EXPECT_EQ(platform.audio.played, std::vector<std::string>{"move"});
    std::vector<std::string> squares{square(4, 4), square(2, 4)};
    std::sort(squares.begin(), squares.end());
    EXPECT_EQ(shownHighlights(), squares);
    EXPECT_TRUE(occupied(opponent(mine()), 4, 4));
    EXPECT_EQ(shownMarkers(), std::vector<std::string>{});
    platform.advance(3.0);
    EXPECT_FALSE(w().finishRoundButton->activeSelf());
    EXPECT_FALSE(canMove());  // the opponent's turn goes on
}

TEST_P(BothSides, CaptureThroughTheEnemyPieceFillsTheTakenRow) {
    start(GetParam().me, GetParam().enemy);
    ownMoveAndDone(kPawnE, 5, 5);  // e4
    opponentMoves(kPawnD, 4, 4);   // d5, as read from the opponent's record
    ASSERT_TRUE(canMove());

    platform.click(*own(kPawnE));
    std::vector<std::string> targets{square(4, 4), square(4, 5)};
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
    EXPECT_FALSE(occupied(enemySide, 4, 4));
    EXPECT_TRUE(occupied(mine(), 4, 4));
    const auto& row = w().side(mine()).takenPlaces;
    EXPECT_TRUE(row[0]->image->enabled);
    EXPECT_EQ(row[0]->image->picture, w().side(enemySide).pictures[1]);
    EXPECT_FALSE(row[1]->image->enabled);
}

INSTANTIATE_TEST_SUITE_P(Sides, BothSides,
                         ::testing::Values(SideCase{"alice", "bob", Side::One},
                                           SideCase{"bob", "alice", Side::Two}),
                         [](const auto& info) {
                             return std::string(info.param.side == Side::One ? "Side1" : "Side2");
                         });

// Moves from the opponent's record that name no piece, a square off the board or no square
// at all change nothing: the board and the last move's squares stay.
TEST_F(MatchBoard, BadMovesFromTheRecordChangeNothing) {
    start("alice", "bob");
    platform.click(*piece1(kPawnE));
    platform.click(*marker(5, 5));
    platform.advance(1.6);
    platform.click(*w().finishRoundButton);
    GameUser r = enemyRecord(true, 85);
    r.CurrentPieceId = kPawnD;
    r.FinalMoveRow = 4;
    r.FinalMoveColumn = 4;
    enemyWrites(r);
    platform.advance(1.0);
    const BoardModel before = game->match().board();
    ASSERT_TRUE(before.pieces2Positions[4][4]);
    const std::vector<std::string> lastMove{"24", "44"};
    ASSERT_EQ(shownHighlights(), lastMove);
    platform.audio.played.clear();
    const struct {
        int piece, row, column;
    } cases[] = {{99, 5, 5},     {-1, 5, 5},       {kPawnE, 0, 5},
                 {kPawnE, 5, 9}, {kPawnE, -1, -1}, {kPawnE, 100, 3}};
    for (const auto& c : cases) {
        r.CurrentPieceId = c.piece;
        r.FinalMoveRow = c.row;
        r.FinalMoveColumn = c.column;
        enemyWrites(r);
        platform.advance(1.0);
        EXPECT_EQ(game->match().board(), before) << c.piece << " " << c.row << " " << c.column;
        EXPECT_EQ(shownHighlights(), lastMove);
    }
    EXPECT_TRUE(platform.audio.played.empty());
}

TEST_F(MatchBoard, SlideCoversAQuarterOfTheWayPerStep) {
    start("alice", "bob");
    const Vec3 from = piece1(kPawnE)->position();
    platform.click(*piece1(kPawnE));
    platform.click(*marker(5, 5));
    const Vec3 to = marker(5, 5)->position();
    platform.stepper.runStep();  // one fixed step of 0.02 s
    const Vec3 after = piece1(kPawnE)->position();
    EXPECT_FLOAT_EQ(after.y, from.y + (to.y - from.y) * 0.24f);
    EXPECT_FLOAT_EQ(after.x, from.x);
    EXPECT_TRUE(game->view().sliding(Side::One));
}

// With fixed steps of 1/12 s or more a slide lands at once and then ends.
struct LongSteps : MatchBoard {
    LongSteps() : MatchBoard(0.1) {}
};

TEST_F(LongSteps, ASlideLandsInOneStepAndEnds) {
    start("alice", "bob");
    platform.click(*piece1(kPawnE));
    platform.click(*marker(5, 5));
    const Vec3 to = marker(5, 5)->position();
    platform.stepper.runStep();
    EXPECT_EQ(piece1(kPawnE)->position().y, to.y);
    EXPECT_TRUE(game->view().sliding(Side::One));
    platform.stepper.runStep();
    EXPECT_FALSE(game->view().sliding(Side::One));
}

}  // namespace
