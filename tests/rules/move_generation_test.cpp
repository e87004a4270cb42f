/*
 * Tests which squares legalTargets gives for a piece, in which order, and whether hasAnyLegalMove
 * finds a move for a side. Targets are written as two digits, row then column, so 64 is row 6,
 * column 4. The table cases cover blocked paths, captures, pins and checks; separate tests make
 * sure that trying moves out leaves the board as it was and that bad ids or squares give an empty
 * list.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "rules/check_test.h"
#include "rules/move_generation.h"
#include "tests/rules/board_fixture.h"

using namespace kl;

namespace {

TEST(LegalTargets, StartPosition) {
    BoardModel board = standardBoard();
    // Ids 0 to 7 are the back row by column and 8 to 15 the pawns, so id 8 is the pawn of column 1
    // and id 15 that of column 8. Side one moves towards row 1, side two towards row 8. Rook,
    // bishop, queen and king are shut in and have no target.
    const struct {
        Side side;
        int id;
        Codes targets;
    } rows[] = {
        {Side::One, 8, {"61", "51"}},
        {Side::One, 12, {"65", "55"}},
        {Side::One, 1, {"61", "63"}},
        {Side::One, 6, {"66", "68"}},
        {Side::One, 0, {}},
        {Side::One, 2, {}},
        {Side::One, 3, {}},
        {Side::One, 4, {}},
        {Side::Two, 15, {"38", "48"}},
        {Side::Two, 1, {"31", "33"}},
        {Side::Two, 4, {}},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(texts(legalTargets(board, row.side, row.id)), row.targets)
            << static_cast<int>(row.side) << " id " << row.id;
    }
}

// The defaults stand for the common case: side one moves its first listed piece, which has not
// moved yet and has no legal target. A row without targets therefore asserts that the piece cannot
// move.
struct GenCase {
    const char* name;
    std::vector<At> one;
    std::vector<At> two;
    Side side = Side::One;
    // Index into the moving side's own list, in the order the row gives its pieces.
    int id = 0;
    Codes targets = {};
    bool moved = false;  // clears isFirstMove of the piece first
};

// Writes the pieces, the mover and the expected squares, so a failed case can be set up again from
// the output alone. It must stay in the namespace of GenCase for GoogleTest to find it.
void PrintTo(const GenCase& c, std::ostream* os) {
    *os << c.name << ": " << describe(c.one, c.two) << "; piece " << c.id << " of side "
        << static_cast<int>(c.side) << (c.moved ? " (moved before)" : "") << " goes to "
        << describe(c.targets);
}

class LegalTargetsCase : public testing::TestWithParam<GenCase> {};

// Legality is judged on the board after the move. With the king on [8,5] and a rook on [8,1],
// square 86 is missing from the targets: the king shields it now, but the rook reaches it once the
// king has left. A pinned rook on [6,5] with its king on [8,5] may still slide along column 5, up
// to taking the rook on [2,5].
TEST_P(LegalTargetsCase, ShowsTheseSquaresInOrder) {
    const GenCase& t = GetParam();
    BoardModel board = boardWith(t.one, t.two);
    // Set in both directions, so the case does not depend on what boardWith chose. The id must
    // exist, because the returned pointer is used unchecked.
    board.piece(t.side, t.id)->record.isFirstMove = !t.moved;
    // The lists are compared unsorted, so a change in the order of generation fails here even when
    // the squares are the same.
    EXPECT_EQ(texts(legalTargets(board, t.side, t.id)), t.targets);
}

// One case a row or two; unnamed fields keep their defaults.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, LegalTargetsCase, testing::Values(
    // Pawns.
    GenCase{.name = "PawnBlockedByEnemy", .one = {{"Pawn", 7, 4}, {"King", 8, 8}},
        .two = {{"Knight", 6, 4}, {"King", 1, 1}}},
    GenCase{.name = "PawnBlockedByOwn", .one = {{"Pawn", 7, 4}, {"King", 8, 8}, {"Bishop", 6, 4}},
        .two = {{"King", 1, 1}}},
    GenCase{.name = "PawnTwoAheadBlocked", .one = {{"Pawn", 7, 4}, {"King", 8, 8}},
        .two = {{"Rook", 5, 4}, {"King", 1, 1}}, .targets = {"64"}},
    GenCase{.name = "PawnAfterItsFirstMove", .one = {{"Pawn", 7, 4}, {"King", 8, 8}},
        .two = {{"King", 1, 1}}, .targets = {"64"}, .moved = true},
    GenCase{.name = "PawnOnTheFarRow", .one = {{"Pawn", 1, 4}, {"King", 8, 8}},
        .two = {{"King", 3, 1}}},
    GenCase{.name = "Side2PawnOnTheFarRow", .one = {{"King", 6, 1}},
        .two = {{"Pawn", 8, 4}, {"King", 1, 1}}, .side = Side::Two},
    GenCase{.name = "PawnCapturesOnlyEnemiesButNotTheKing",
        .one = {{"Pawn", 5, 4}, {"King", 8, 8}, {"Rook", 4, 5}},
        .two = {{"King", 4, 3}, {"Pawn", 4, 4}}, .moved = true},
    GenCase{.name = "PawnCapturesBothWays", .one = {{"Pawn", 5, 4}, {"King", 8, 8}},
        .two = {{"Knight", 4, 3}, {"Rook", 4, 5}, {"King", 1, 1}}, .targets = {"44", "43", "45"},
        .moved = true},
    GenCase{.name = "Side2PawnMovesTowardsRow8", .one = {{"King", 8, 8}, {"Bishop", 3, 5}},
        .two = {{"Pawn", 2, 4}, {"King", 1, 1}}, .side = Side::Two, .targets = {"34", "44", "35"}},
    // Lines and the enemy king.
    GenCase{.name = "RookLineEndsBeforeTheEnemyKing", .one = {{"Rook", 8, 1}, {"King", 8, 8}},
        .two = {{"King", 4, 1}}, .targets = {"71", "61", "51", "82", "83", "84", "85", "86", "87"}},
    GenCase{.name = "BishopStopsAtTheKingAndCapturesOthers",
        .one = {{"Bishop", 8, 3}, {"King", 8, 8}}, .two = {{"King", 6, 1}, {"Pawn", 6, 5}},
        .targets = {"72", "74", "65"}},
    GenCase{.name = "KnightNeverJumpsOntoTheKing", .one = {{"Knight", 6, 4}, {"King", 8, 8}},
        .two = {{"King", 4, 3}}, .targets = {"45", "56", "76", "83", "85", "52", "72"}},
    // The king.
    GenCase{.name = "KingAvoidsAttackedSquares", .one = {{"King", 8, 5}},
        .two = {{"Rook", 1, 4}, {"King", 1, 8}}, .targets = {"75", "86", "76"}},
    GenCase{.name = "KingCannotStepAlongTheCheckingLine", .one = {{"King", 8, 5}},
        .two = {{"Rook", 1, 5}, {"King", 1, 1}}, .targets = {"86", "84", "74", "76"}},
    GenCase{.name = "KingCannotStepAwayAlongTheCheckingLine", .one = {{"King", 8, 5}},
        .two = {{"Rook", 8, 1}, {"King", 1, 1}}, .targets = {"75", "74", "76"}},
    GenCase{.name = "KingNeverStandsBesideTheEnemyKing", .one = {{"King", 8, 5}},
        .two = {{"King", 6, 5}}, .targets = {"86", "84"}},
    GenCase{.name = "KingTakesOnlyUnprotectedPieces", .one = {{"King", 8, 5}},
        .two = {{"Rook", 7, 5}, {"Knight", 7, 4}, {"King", 1, 1}, {"Pawn", 6, 3}},
        .targets = {"75", "84"}},
    // Pins and check.
    GenCase{.name = "PinnedRookStaysOnTheLine", .one = {{"King", 8, 5}, {"Rook", 6, 5}},
        .two = {{"Rook", 2, 5}, {"King", 1, 1}}, .id = 1,
        .targets = {"75", "55", "45", "35", "25"}},
    GenCase{.name = "PinnedKnightHasNoMove", .one = {{"King", 8, 5}, {"Knight", 7, 4}},
        .two = {{"Bishop", 4, 1}, {"King", 1, 1}}, .id = 1},
    GenCase{.name = "InCheckOnlyTheBlockIsLegal", .one = {{"King", 8, 8}, {"Rook", 5, 1}},
        .two = {{"Rook", 1, 8}, {"King", 1, 1}}, .id = 1, .targets = {"58"}},
    GenCase{.name = "TagWithoutMoves", .one = {{"default", 5, 5}, {"King", 8, 8}},
        .two = {{"King", 1, 1}}}),
    [](const testing::TestParamInfo<GenCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(LegalTargets, LeavesGridsAndRecordsAsTheyWere) {
    // One piece of each of the six kinds for both sides, placed so that lines meet and captures
    // are possible; the loops below rely on six pieces a side.
    BoardModel board = boardWith({{"King", 8, 7},
                                  {"Queen", 5, 4},
                                  {"Rook", 8, 1},
                                  {"Knight", 6, 3},
                                  {"Pawn", 7, 6},
                                  {"Bishop", 4, 6}},
                                 {{"King", 1, 7},
                                  {"Queen", 4, 4},
                                  {"Rook", 1, 1},
                                  {"Knight", 3, 6},
                                  {"Pawn", 2, 3},
                                  {"Bishop", 5, 3}});
    for (Side side : {Side::One, Side::Two}) {
        for (int id = 0; id < 6; ++id) {
            // Copied again before each call, so a failure belongs to the piece just tried and not
            // to an earlier one.
            const BoardModel before = board;
            legalTargets(board, side, id);
            EXPECT_EQ(board.pieces1Positions, before.pieces1Positions);
            EXPECT_EQ(board.pieces2Positions, before.pieces2Positions);
            // Both sides are compared, since trying a capture involves the enemy's records as well
            // as the mover's.
            for (Side s : {Side::One, Side::Two}) {
                for (int i = 0; i < 6; ++i) {
                    const Piece& now = board.pieces(s)[i];
                    const Piece& was = before.pieces(s)[i];
                    EXPECT_EQ(now.record.Tag, was.record.Tag);
                    EXPECT_EQ(now.record.CurrentRow, was.record.CurrentRow);
                    EXPECT_EQ(now.record.CurrentColumn, was.record.CurrentColumn);
                    EXPECT_EQ(now.record.isFirstMove, was.record.isFirstMove);
                    EXPECT_EQ(now.imageEnabled, was.imageEnabled);
                }
            }
            // The targets come back as the return value; the piece's own list must be empty
            // afterwards.
            EXPECT_TRUE(board.piece(side, id)->record.possibleMoves.empty());
        }
    }
}

TEST(LegalTargets, TrialCaptureTakesTheCapturedPieceOutOfPlay) {
    // Taking the checking knight is legal although the knight "attacks" the king.
    BoardModel board =
        boardWith({{"King", 8, 5}, {"Bishop", 5, 3}}, {{"Knight", 6, 4}, {"King", 1, 1}});
    // The knight on [6,4] attacks [8,5], two rows and one column away. A knight's check cannot be
    // blocked, so the bishop's one legal move is the diagonal step from [5,3] that takes it.
    EXPECT_TRUE(isKingAttacked(board, Side::One));
    EXPECT_EQ(texts(legalTargets(board, Side::One, 1)), Codes{"64"});
}

// Lists left over from earlier tests must not hide the enemy king's attack.
TEST(LegalTargets, StaleListsNeverLetTheKingsStandSideBySide) {
    BoardModel board = boardWith({{"King", 8, 5}, {"Rook", 8, 1}}, {{"King", 6, 5}});
    // Fills the rook's list with the three squares of row 7 that touch both kings, standing on
    // [8,5] and [6,5]. The king must still be kept off them, which leaves the two squares beside
    // it on row 8.
    for (auto [r, c] : {std::pair{7, 5}, {7, 4}, {7, 6}}) {
        board.BoardP1Pieces[1].record.possibleMoves.push(r, c);
    }
    EXPECT_EQ(texts(legalTargets(board, Side::One, 0)), (Codes{"86", "84"}));
}

TEST(LegalTargets, BadIdsCapturedAndCorruptPiecesGiveNothing) {
    BoardModel board = standardBoard();
    // Valid ids here are 0 to 15, so these lie just below, just past and far past the list.
    for (int id : {-1, 16, 1000}) {
        EXPECT_TRUE(legalTargets(board, Side::One, id).empty()) << id;
    }
    board.BoardP1Pieces[8].imageEnabled = false;
    EXPECT_TRUE(legalTargets(board, Side::One, 8).empty());
    // Row 12 and column -1 lie outside 1 to 8. Such a piece must yield nothing, and the grid must
    // stay as it was.
    board.BoardP1Pieces[9].record.CurrentRow = 12;
    board.BoardP1Pieces[10].record.CurrentColumn = -1;
    const BoardModel before = board;
    EXPECT_TRUE(legalTargets(board, Side::One, 9).empty());
    EXPECT_TRUE(legalTargets(board, Side::One, 10).empty());
    EXPECT_EQ(board.pieces1Positions, before.pieces1Positions);
}

TEST(HasAnyLegalMove, FindsMovesOrTheLackOfThem) {
    // The answer depends on whether a move exists, not on check. In BackRowMate the rook checks
    // along row 1 and the king's own pawns shut it in. In NoMoveWithoutCheck the queen on [2,6]
    // covers [1,7], [2,7] and [2,8] without attacking [1,8]. CheckWithAnEscape moves her to [3,6],
    // which gives check but leaves [1,7] free. In the pawn case the queen holds the three squares
    // around the corner and the pawn is blocked. A side without pieces has no move either.
    const struct {
        const char* name;
        std::vector<At> one;
        std::vector<At> two;
        Side side;
        bool expected;
    } rows[] = {
        {"BackRowMate",
         {{"Rook", 1, 1}, {"King", 8, 7}},
         {{"King", 1, 7}, {"Pawn", 2, 6}, {"Pawn", 2, 7}, {"Pawn", 2, 8}},
         Side::Two,
         false},
        {"NoMoveWithoutCheck",
         {{"Queen", 2, 6}, {"King", 3, 7}},
         {{"King", 1, 8}},
         Side::Two,
         false},
        {"CheckWithAnEscape", {{"Queen", 3, 6}, {"King", 3, 7}}, {{"King", 1, 8}}, Side::Two, true},
        {"BlockedPawnsAndACornerKing",
         {{"King", 8, 8}, {"Pawn", 5, 4}},
         {{"Pawn", 4, 4}, {"Queen", 6, 7}, {"King", 1, 1}},
         Side::One,
         false},
        {"NoPiecesAtAll", {}, {{"King", 1, 1}}, Side::One, false},
    };
    for (const auto& row : rows) {
        BoardModel board = boardWith(row.one, row.two);
        EXPECT_EQ(hasAnyLegalMove(board, row.side), row.expected) << row.name;
    }
    // The start position gives both sides a move; the function takes the side as an argument, so
    // one board answers for both.
    BoardModel start = standardBoard();
    EXPECT_TRUE(hasAnyLegalMove(start, Side::One));
    EXPECT_TRUE(hasAnyLegalMove(start, Side::Two));
}

}  // namespace
