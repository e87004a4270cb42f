/*
 * Plays moves on a GameScript and checks that the board model, the markers and highlights on
 * screen, and the static move fields in Connecting stay in step. A test calls `start` first, whose
 * two names decide which side the device plays. Its own moves go through clicks on a piece and
 * then a marker; the opponent's are replayed by setting `currentPiece2` and calling
 * `OnBoardImageClick2`. Delays and slides show only after the test advances the platform or steps
 * the slide itself.
 */
#include <gtest/gtest.h>

#include "lobby/connecting.h"
#include "lobby/settings_keys.h"
#include "lobby/shared_state.h"
#include "match/game_script.h"
#include "platform/headless/headless_platform.h"

namespace {

// The real match screen template on the headless platform, set up as the creation of the
// match screen does for the board.
struct MatchBoard : ::testing::Test {
    HeadlessPlatform platform{KL_ASSETS_DIR "/templates"};
    ScreenObject* canvas = nullptr;
    GameScript* game = nullptr;

    // The names are written after the reset and before the set-up, because the side is chosen by
    // comparing them.
    void start(const char* me, const char* enemy) {
        resetSharedState();
        Connecting::Username = me;
        Connecting::enemyUsername = enemy;
        canvas = platform.scene.instantiate("GameCanvas");
        ASSERT_NE(canvas, nullptr) << platform.templates.lastError();
        game = &canvas->addBehaviour<GameScript>(platform.services(), *canvas);
        game->setUpPiecesAndSides();
        game->setUpScreenForSide();
        // Settles `isp1`, which the next statement needs to pick the flag it raises: only the
        // device's own side may move, as at the start of its turn.
        game->setIsp1();
        (game->isp1 ? game->canMoveAPiece1 : game->canMoveAPiece2) = true;
    }
    void TearDown() override { resetSharedState(); }

    // Writes a square as row times 10 plus column, so row 6, column 3 is "63". Rows are scanned
    // first, which makes the list ascending, and the expected lists must be in that order.
    std::vector<std::string> shownMarkers() const {
        std::vector<std::string> out;
        for (int r = 1; r <= 8; ++r)
            for (int c = 1; c <= 8; ++c)
                if (game->BoardImages[r][c]->activeSelf())
                    out.push_back(std::to_string(r * 10 + c));
        return out;
    }
    std::vector<std::string> shownHighlights() const {
        std::vector<std::string> out;
        for (int r = 1; r <= 8; ++r)
            for (int c = 1; c <= 8; ++c)
                if (game->BoardHighlights[r][c]->activeSelf())
                    out.push_back(std::to_string(r * 10 + c));
        return out;
    }
    // The colour belongs to the image of the highlight's first child, not to the highlight object
    // itself.
    Color highlightColour(int r, int c) const {
        return game->BoardHighlights[r][c]->child(0)->image->color;
    }
    ScreenObject* piece1(int id) { return game->P1PieceObjects[id]; }
    ScreenObject* piece2(int id) { return game->P2PieceObjects[id]; }
    Vec2 canvasPointOf(ScreenObject* o) { return {o->position().x, o->position().y}; }
};

// Ids: 0..7 the back row from column 1, 8..15 the pawns from column 1.
constexpr int kKnightB = 1, kPawnD = 11, kPawnE = 12, kRookA = 0;

TEST_F(MatchBoard, SetUpMarksStartSquaresWiresMarkersAndChoosesSides) {
    start("alice", "bob");
    EXPECT_TRUE(game->isp1);
    // The arrays count from 1, so the loops start at 0 to prove that the spare row and column stay
    // empty. Side 2 starts on rows 1 and 2, side 1 on rows 7 and 8.
    for (int r = 0; r <= 8; ++r)
        for (int c = 0; c <= 8; ++c) {
            EXPECT_EQ(game->board.pieces1Positions[r][c], c >= 1 && r >= 7) << r << c;
            EXPECT_EQ(game->board.pieces2Positions[r][c], c >= 1 && r >= 1 && r <= 2) << r << c;
        }
    ScreenObject* board = canvas->findChild("Board");
    // Children count from 0 and board squares from 1, so square [3][5] hangs under child 2, then
    // child 4.
    EXPECT_EQ(game->BoardImages[3][5], board->child(2)->child(4)->child(0));
    EXPECT_EQ(shownMarkers(), std::vector<std::string>{});

    // The template's records match the start squares.
    for (Side side : {Side::One, Side::Two})
        for (const Piece& p : game->board.pieces(side))
            EXPECT_TRUE(game->board.occupied(side, p.record.CurrentRow, p.record.CurrentColumn));

    // Side 1's device: side 2's pieces do not react and let clicks through.
    EXPECT_FALSE(piece2(kPawnD)->button->enabled);
    EXPECT_FALSE(piece2(kPawnD)->image->raycastTarget);
    EXPECT_TRUE(piece1(kPawnD)->button->enabled);
}

// Both devices compare the same two names from opposite ends, so they arrive at opposite sides
// without having to agree on anything.
TEST_F(MatchBoard, TheNameThatSortsLaterPlaysSide2) {
    start("bob", "alice");
    EXPECT_FALSE(game->isp1);
    EXPECT_FALSE(piece1(kPawnE)->button->enabled);
    EXPECT_TRUE(piece2(kPawnE)->button->enabled);
}

TEST_F(MatchBoard, SelectingShowsLegalTargetsPlaysClickAndPublishes) {
    start("alice", "bob");
    platform.click(*piece1(kPawnE));
    // Id 12 is the pawn of column 12 - 8 + 1 = 5. Side 1 moves towards lower rows, so from row 7
    // it may take one step to 65 or two to 55.
    EXPECT_EQ(shownMarkers(), (std::vector<std::string>{"55", "65"}));
    EXPECT_EQ(platform.audio.played, std::vector<std::string>{"click"});
    EXPECT_EQ(Connecting::CurrentPieceId, kPawnE);
    // Selecting publishes the piece id only; -1 means that no target has been chosen yet.
    EXPECT_EQ(Connecting::FinalMoveRow, -1);
    EXPECT_EQ(Connecting::FinalMoveColumn, -1);

    // A second selection replaces the first one's markers.
    platform.click(*piece1(kKnightB));
    // From row 8, column 2 the knight reaches 61 and 63; its third square on the board, 74, holds
    // a pawn of its own.
    EXPECT_EQ(shownMarkers(), (std::vector<std::string>{"61", "63"}));
    EXPECT_EQ(Connecting::CurrentPieceId, kKnightB);
    // A rook shut in by its own pieces has no targets, yet selecting it still clears the knight's
    // markers.
    platform.click(*piece1(kRookA));
    EXPECT_EQ(shownMarkers(), std::vector<std::string>{});
}

TEST_F(MatchBoard, NoSelectionWhenNotAllowedOrSilencedOrOutOfRange) {
    start("alice", "bob");
    platform.settings->setInt(settings_keys::Sfx, -1);
    platform.click(*piece1(kPawnE));
    EXPECT_TRUE(platform.audio.played.empty());  // sound off, selection still made
    EXPECT_EQ(shownMarkers().size(), 2u);

    game->canMoveAPiece1 = false;
    // No piece has the id 77, so a refused click that still wrote its id would show.
    Connecting::CurrentPieceId = 77;
    platform.click(*piece1(kKnightB));
    game->OnPieceClick1(-1);
    game->OnPieceClick1(16);
    EXPECT_EQ(Connecting::CurrentPieceId, 77);
    // A refused click leaves the earlier selection's two markers standing as well.
    EXPECT_EQ(shownMarkers().size(), 2u);
}

TEST_F(MatchBoard, OwnMoveUpdatesBoardHighlightsAndOffersDoneLater) {
    start("alice", "bob");
    platform.click(*piece1(kPawnE));
    platform.click(*game->BoardImages[5][5]);

    EXPECT_EQ(Connecting::FinalMoveRow, 5);
    EXPECT_EQ(Connecting::FinalMoveColumn, 5);
    EXPECT_FALSE(game->canMoveAPiece1);
    EXPECT_EQ(shownMarkers(), std::vector<std::string>{});
    EXPECT_EQ(platform.audio.played, (std::vector<std::string>{"click", "move"}));
    const Piecemanager& record = game->board.BoardP1Pieces[kPawnE].record;
    EXPECT_EQ(record.CurrentRow, 5);
    EXPECT_FALSE(record.isFirstMove);
    EXPECT_FALSE(game->board.pieces1Positions[7][5]);
    EXPECT_TRUE(game->board.pieces1Positions[5][5]);
    // Both ends of the move are lit: 75, where the pawn came from, in gold, and 55, where it went,
    // in orange. The list is sorted by square, not by order of the move.
    EXPECT_EQ(shownHighlights(), (std::vector<std::string>{"55", "75"}));
    EXPECT_EQ(highlightColour(7, 5), *Color::fromHtml("#FFD700"));
    EXPECT_EQ(highlightColour(5, 5), *Color::fromHtml("#FFA500"));

    // Clicks on pieces do nothing for the rest of the turn.
    platform.click(*piece1(kKnightB));
    EXPECT_EQ(shownMarkers(), std::vector<std::string>{});

    // The two checks, at 1.4 and 1.6 seconds after the move, bracket the delay before the button
    // appears.
    platform.advance(1.4);
    EXPECT_FALSE(game->FinishRoundButton->activeSelf());
    platform.advance(0.2);
    EXPECT_TRUE(game->FinishRoundButton->activeSelf());
    EXPECT_EQ(game->DoneReminderAnim->animator->currentState(), "DoneReminder");
    EXPECT_TRUE(game->didFirstMove);

    // The piece has slid onto its new square.
    platform.advance(2.0);
    const Vec3 at = piece1(kPawnE)->position();
    const Vec3 marker = game->BoardImages[5][5]->position();
    // Compared with a tolerance, since the slide closes a share of the remaining gap at each step.
    EXPECT_NEAR(at.x, marker.x, 0.01);
    EXPECT_NEAR(at.y, marker.y, 0.01);
}

TEST_F(MatchBoard, OpponentsMoveReplaysWithoutPublishing) {
    start("alice", "bob");
    Connecting::FinalMoveRow = -1;
    // The replay moves whichever piece `currentPiece2` names, so it is set before the call. Id 11
    // is the pawn of column 4, which goes from 24 to 44.
    game->currentPiece2 = kPawnD;
    game->OnBoardImageClick2(4, 4);
    // Still -1: a replayed move must not be written out as if this device had made it. It leaves
    // the device's own right to move alone too.
    EXPECT_EQ(Connecting::FinalMoveRow, -1);
    EXPECT_TRUE(game->canMoveAPiece1);
    EXPECT_EQ(platform.audio.played, std::vector<std::string>{"move"});
    EXPECT_EQ(shownHighlights(), (std::vector<std::string>{"24", "44"}));
    EXPECT_TRUE(game->board.pieces2Positions[4][4]);
    // Well past the 1.6 seconds by which an own move offers the button.
    platform.advance(3.0);
    EXPECT_FALSE(game->FinishRoundButton->activeSelf());
}

TEST_F(MatchBoard, CaptureThroughTheEnemyPieceFillsTheTakenRow) {
    start("alice", "bob");
    game->currentPiece2 = kPawnD;
    // Row 2 to row 6 is no pawn move, but the replay takes it, which puts the piece within reach
    // of the pawn on 75 in a single call.
    game->OnBoardImageClick2(6, 4);  // the opponent's pawn, as read from its record
    // Lets the slide finish, so that a click at the piece's position falls on the marker of 64.
    platform.advance(2.0);

    platform.click(*piece1(kPawnE));
    // 64 is the diagonal capture, added to the two forward steps.
    EXPECT_EQ(shownMarkers(), (std::vector<std::string>{"55", "64", "65"}));
    // A pointer click on the enemy pawn passes through it to the marker beneath.
    EXPECT_TRUE(platform.clickAt(canvasPointOf(piece2(kPawnD))));

    const Piece& taken = game->board.BoardP2Pieces[kPawnD];
    EXPECT_FALSE(taken.imageEnabled);
    // A taken piece keeps its entry, with -1 for both row and column, and its square is freed for
    // the capturer.
    EXPECT_EQ(taken.record.CurrentRow, -1);
    EXPECT_EQ(taken.record.CurrentColumn, -1);
    EXPECT_FALSE(piece2(kPawnD)->image->enabled);
    EXPECT_FALSE(game->board.pieces2Positions[6][4]);
    EXPECT_TRUE(game->board.pieces1Positions[6][4]);
    // The index is the next free slot of the row: after one capture slot 0 is filled, with a
    // picture from side 2, and slot 1 is still blank.
    EXPECT_EQ(game->P1TakenIndex, 1);
    EXPECT_TRUE(game->P1TakenPieces[0]->image->enabled);
    EXPECT_EQ(game->P1TakenPieces[0]->image->picture, game->P2Images[1]);
    EXPECT_FALSE(game->P1TakenPieces[1]->image->enabled);
}

TEST_F(MatchBoard, BadMovesFromOutsideOnlyHideTheHighlights) {
    start("alice", "bob");
    game->currentPiece2 = kPawnD;
    // A good move first, so that there are highlights to hide and a changed board to compare with.
    game->OnBoardImageClick2(4, 4);
    const BoardModel before = game->board;
    const struct {
        int piece, row, column;
    } cases[] = {{99, 5, 5},     {-1, 5, 5},       {kPawnE, 0, 5},
                 {kPawnE, 5, 9}, {kPawnE, -1, -1}, {kPawnE, 100, 3}};
    // Each case breaks one range or more: piece ids run from 0 to 15, rows and columns from 1 to
    // 8.
    for (const auto& c : cases) {
        game->currentPiece2 = c.piece;
        game->OnBoardImageClick2(c.row, c.column);
        EXPECT_EQ(game->board, before) << c.piece << " " << c.row << " " << c.column;
        EXPECT_EQ(shownHighlights(), std::vector<std::string>{});
    }
    // The one sound belongs to the good move at the start.
    EXPECT_EQ(platform.audio.played.size(), 1u);
}

TEST_F(MatchBoard, SlideCoversAQuarterOfTheWayPerStep) {
    start("alice", "bob");
    const Vec3 from = piece2(kPawnD)->position();
    game->currentPiece2 = kPawnD;
    game->OnBoardImageClick2(4, 4);
    const Vec2 to = game->positionToMoveTo2;
    game->slideStep(0.02);
    const Vec3 after = piece2(kPawnD)->position();
    // A step covers 12 times its seconds of the remaining way: 0.02 * 12 = 0.24. The pawn stays in
    // its column, so x must not change at all.
    EXPECT_FLOAT_EQ(after.y, from.y + (to.y - from.y) * 0.24f);
    EXPECT_FLOAT_EQ(after.x, from.x);
    ASSERT_TRUE(game->pieceToMove2.has_value());
    game->slideStep(0.1);  // a step of 1/12 s or more lands at once
    EXPECT_EQ(piece2(kPawnD)->position().y, to.y);
    // The slide is checked for its end one step after the landing, when no piece is left to move.
    game->slideStep(0.02);
    EXPECT_FALSE(game->pieceToMove2.has_value());
}

}  // namespace
