// The board as players handle it: drag and drop beside click and click, the coordinates
// along the edges turned with the board, the king in check's square, and a sound for each
// kind of move.

#include <gtest/gtest.h>

#include "match_device.h"
#include "platform/headless/headless_pointer.h"
#include "session/settings_keys.h"

using namespace kl;

namespace {

constexpr int kQueen = 3, kPawnD = 11, kPawnE = 12, kPawnF = 13, kPawnG = 14;

struct Handling : MatchDevice {
    HeadlessPointer pointer{platform};

    // Side 1 (alice) in its own turn, its clock running.
    void openOwnTurn() {
        open("alice", "bob");
        enemyWrites(enemyRecord(false));
        platform.advance(2.5);
    }
    Vec2 at(const ScreenObject* o) const { return {o->position().x, o->position().y}; }
    Vec2 square(int row, int column) const { return at(marker(row, column)); }
    ScreenObject* own(int id) const { return w().side(Side::One).pieces[id]; }
    // The opponent's move as its record brings it, then the end of its turn.
    void opponentMoves(int id, int row, int column) {
        GameUser r = enemyRecord(true, 85);
        r.CurrentPieceId = id;
        r.FinalMoveRow = row;
        r.FinalMoveColumn = column;
        enemyWrites(r);
        platform.advance(1.0);
        r.isMyTurn = false;
        r.RoundTimer = 90;
        enemyWrites(r);
        platform.advance(1.0);
    }
    void ownMoveAndDone(int id, int row, int column) {
        platform.click(*own(id));
        platform.click(*marker(row, column));
        platform.advance(1.6);
        platform.click(*w().finishRoundButton);
        platform.advance(3.1);
    }
};

TEST_F(Handling, ADragShowsThePieceUnderThePointerAndItsTargetsAndADropMoves) {
    openOwnTurn();
    const Vec2 e2 = square(7, 5), e4 = square(5, 5);
    pointer.press(e2);
    pointer.moveTo({e2.x, e2.y - 60});
    EXPECT_TRUE(shown(w().dragPiece));
    EXPECT_EQ(w().dragPiece->image->picture, own(kPawnE)->image->picture);
    EXPECT_EQ(w().dragPiece->position().y, e2.y - 60);
    EXPECT_TRUE(marker(6, 5)->activeSelf());
    EXPECT_TRUE(marker(5, 5)->activeSelf());
    EXPECT_LT(own(kPawnE)->alpha, 1.0f);
    pointer.moveTo({e4.x + 30, e4.y + 20});  // anywhere on the square will do
    EXPECT_FALSE(pointer.release({e4.x + 30, e4.y + 20}));
    EXPECT_FALSE(shown(w().dragPiece));
    EXPECT_EQ(own(kPawnE)->alpha, 1.0f);
    // The same move as a click makes: published, Done offered later, the piece lands.
    EXPECT_TRUE(game->match().board().pieces1Positions[5][5]);
    EXPECT_EQ(session.finalMoveRow, 5);
    EXPECT_EQ(shownMarkerCount(), 0);
    platform.advance(2.0);
    EXPECT_TRUE(shown(w().finishRoundButton));
    EXPECT_NEAR(own(kPawnE)->position().y, e4.y, 0.01);
}

// A drop anywhere but on a target puts the piece back, still picked up for a click.
struct BadDrop {
    const char* name;
    Vec2 (*where)(const Handling&);
};
void PrintTo(const BadDrop& c, std::ostream* os) {
    *os << c.name;
}
class IllegalDrop : public Handling, public ::testing::WithParamInterface<BadDrop> {};

TEST_P(IllegalDrop, PutsThePieceBackStillPickedUp) {
    openOwnTurn();
    const Vec2 e2 = square(7, 5);
    const Vec2 to = GetParam().where(*this);
    pointer.press(e2);
    pointer.moveTo({e2.x - 100, e2.y - 200});
    ASSERT_TRUE(shown(w().dragPiece));
    pointer.moveTo(to);
    pointer.release(to);
    EXPECT_FALSE(shown(w().dragPiece));
    EXPECT_EQ(own(kPawnE)->alpha, 1.0f);
    EXPECT_EQ(own(kPawnE)->position().y, e2.y);
    EXPECT_TRUE(game->match().board().pieces1Positions[7][5]);
    EXPECT_EQ(made(), 0);
    EXPECT_TRUE(marker(5, 5)->activeSelf());
    platform.click(*marker(5, 5));  // and a click on a target still moves it
    EXPECT_TRUE(game->match().board().pieces1Positions[5][5]);
}

INSTANTIATE_TEST_SUITE_P(
    Drops, IllegalDrop,
    ::testing::Values(BadDrop{"an_empty_square", [](const Handling& h) { return h.square(4, 5); }},
                      BadDrop{"an_own_piece", [](const Handling& h) { return h.square(8, 4); }},
                      BadDrop{"off_the_board",
                              [](const Handling&) {
                                  return Vec2{540, 1700};
                              }},
                      BadDrop{"back_on_its_square",
                              [](const Handling& h) { return h.square(7, 5); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Handling, NoDragOutsideTheOwnTurnOrAfterItsMove) {
    open("bob", "alice");  // side 2: the opponent moves first
    const Vec2 e7 = at(w().side(Side::Two).pieces[kPawnE]);
    pointer.drag(e7, {e7.x, e7.y + 240}, 5);
    EXPECT_FALSE(shown(w().dragPiece));
    EXPECT_EQ(shownMarkerCount(), 0);
    EXPECT_EQ(w().side(Side::Two).pieces[kPawnE]->alpha, 1.0f);
    EXPECT_TRUE(game->match().board().pieces2Positions[2][5]);
}

TEST_F(Handling, AClickAndClickStillMovesAndAPressReleasedOnThePieceOnlyPicksItUp) {
    openOwnTurn();
    const Vec2 e2 = square(7, 5);
    pointer.press(e2);
    pointer.moveTo({e2.x + 4, e2.y + 3});  // a tremor, not a drag
    EXPECT_TRUE(pointer.release({e2.x + 4, e2.y + 3}));
    EXPECT_FALSE(shown(w().dragPiece));
    EXPECT_TRUE(marker(5, 5)->activeSelf());
    pointer.press(square(5, 5));
    EXPECT_TRUE(pointer.release(square(5, 5)));
    EXPECT_TRUE(game->match().board().pieces1Positions[5][5]);
}

// The coordinates read from the player's side: a-h left to right and 8-1 top to bottom on
// side 1's board, h-a and 1-8 on side 2's turned one.
struct CoordinatesCase {
    const char* name;
    const char* me;
    int piecesAtBottom;
    const char* files;
    const char* ranks;
};
void PrintTo(const CoordinatesCase& c, std::ostream* os) {
    *os << c.name;
}
class Coordinates : public MatchDevice, public ::testing::WithParamInterface<CoordinatesCase> {};

TEST_P(Coordinates, FollowTheBoard) {
    const CoordinatesCase& c = GetParam();
    platform.settings->setInt(settings_keys::MyPiecesAtBottom, c.piecesAtBottom);
    open(c.me, c.me == std::string("alice") ? "bob" : "alice");
    std::string files, ranks;
    for (std::size_t i = 0; i < 8; ++i) {
        files += w().fileLabels[i]->label->text;
        ranks += w().rankLabels[i]->label->text;
        // Each label lies on the edge square it names.
        const ScreenObject* file = w().fileLabels[i];
        const auto fileSquare = game->view().squareAt({file->position().x, file->position().y});
        ASSERT_TRUE(fileSquare);
        EXPECT_EQ(std::string(1, static_cast<char>('a' + fileSquare->column() - 1)),
                  file->label->text);
        const ScreenObject* rank = w().rankLabels[i];
        const auto rankSquare = game->view().squareAt({rank->position().x, rank->position().y});
        ASSERT_TRUE(rankSquare);
        EXPECT_EQ(std::to_string(9 - rankSquare->row()), rank->label->text);
    }
    EXPECT_EQ(files, c.files);
    EXPECT_EQ(ranks, c.ranks);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, Coordinates,
    ::testing::Values(CoordinatesCase{"side1", "alice", 1, "abcdefgh", "87654321"},
                      CoordinatesCase{"side2_unturned", "bob", 0, "abcdefgh", "87654321"},
                      CoordinatesCase{"side2_turned", "bob", 1, "hgfedcba", "12345678"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Handling, TheSquareOfAKingInCheckIsRedOnBothDevicesUntilTheCheckEnds) {
    openOwnTurn();
    // 1. e4 f6 2. Qh5+ (a check on the opponent's king: shown here too) g6 3. Qxg6+ ...
    ownMoveAndDone(kPawnE, 5, 5);
    opponentMoves(kPawnF, 3, 6);
    EXPECT_FALSE(shown(w().checkSquare));
    platform.audio.played.clear();
    ownMoveAndDone(kQueen, 4, 8);
    ASSERT_TRUE(shown(w().checkSquare));
    const ScreenObject* blackKing = w().side(Side::Two).pieces[4];
    EXPECT_EQ(w().checkSquare->position().x, blackKing->position().x);
    EXPECT_EQ(w().checkSquare->position().y, marker(1, 5)->position().y);
    EXPECT_EQ(platform.audio.played.front(), "click");
    EXPECT_EQ(platform.audio.played[1], "check");
    platform.audio.played.clear();
    opponentMoves(kPawnG, 3, 7);  // g7-g6 blocks: no check
    EXPECT_FALSE(shown(w().checkSquare));
    EXPECT_EQ(platform.audio.played.front(), "move");
    platform.audio.played.clear();
    platform.click(*own(kQueen));
    platform.click(*marker(3, 7));  // Qxg6+: a capture that checks sounds as a check
    EXPECT_TRUE(shown(w().checkSquare));
    EXPECT_EQ(platform.audio.played, (std::vector<std::string>{"click", "check"}));
}

TEST_F(Handling, ACaptureSoundsAsACaptureAndSoundsOffSilenceEveryOne) {
    openOwnTurn();
    ownMoveAndDone(kPawnE, 5, 5);
    platform.audio.played.clear();
    opponentMoves(kPawnD, 4, 4);
    EXPECT_EQ(platform.audio.played.front(), "move");
    platform.settings->setInt(settings_keys::Sfx, -1);
    platform.audio.played.clear();
    platform.click(*own(kPawnE));
    platform.click(*marker(4, 4));  // exd5
    EXPECT_TRUE(platform.audio.played.empty());
    platform.settings->setInt(settings_keys::Sfx, 0);
    platform.advance(1.6);
    platform.click(*w().finishRoundButton);
    platform.advance(3.1);
    platform.audio.played.clear();
    opponentMoves(kQueen, 4, 4);  // Qxd5
    EXPECT_EQ(platform.audio.played.front(), "capture");
}

}  // namespace
