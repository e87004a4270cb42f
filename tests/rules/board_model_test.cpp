/*
 * Pins down the board's data layout: where the pieces start, how ids and tags are read, and how
 * squares are coded. Squares count from 1, side 1 starts on rows 7 and 8 and side 2 on rows 1 and
 * 2. A piece's id is its index in its side's list, so the order of that list matters to whoever
 * holds an id.
 */
#include <gtest/gtest.h>

#include "rules/board_model.h"

using namespace kl;

namespace {

// The loops start at 0 because the grids have a spare row and column there, which must stay clear.
TEST(StandardBoard, GridsHoldExactlyTheStartRows) {
    const BoardModel board = standardBoard();
    for (int r = 0; r <= 8; ++r) {
        for (int c = 0; c <= 8; ++c) {
            const bool inside = r >= 1 && c >= 1;
            EXPECT_EQ(board.pieces1Positions[r][c], inside && r >= 7) << r << c;
            EXPECT_EQ(board.pieces2Positions[r][c], inside && r <= 2) << r << c;
        }
    }
    // A board without pieces gets the same grids, so markStartSquares works from the fixed start
    // rows and not from the piece lists.
    BoardModel marked;
    markStartSquares(marked);
    EXPECT_EQ(marked.pieces1Positions, board.pieces1Positions);
    EXPECT_EQ(marked.pieces2Positions, board.pieces2Positions);
}

// For side 1, id 4 is the King on 8,5 and id 12 the Pawn on 7,5. Both sides have the Queen on
// column 4, so the sides face each other column by column.
TEST(StandardBoard, IdsAreBackRowThenPawnsByColumn) {
    const BoardModel board = standardBoard();
    const char* backRow[8] = {"Rook", "Knight", "Bishop", "Queen",
                              "King", "Bishop", "Knight", "Rook"};
    for (Side side : {Side::One, Side::Two}) {
        const auto& pieces = board.pieces(side);
        // Stops the test here on a wrong size, since the loop below indexes up to 15.
        ASSERT_EQ(pieces.size(), 16u);
        const int back = side == Side::One ? 8 : 1;
        const int pawns = side == Side::One ? 7 : 2;
        for (int i = 0; i < 8; ++i) {
            const PieceState& b = pieces[i].record;
            EXPECT_EQ(b.Tag.str(), backRow[i]);
            EXPECT_EQ(b.CurrentRow, back);
            EXPECT_EQ(b.CurrentColumn, i + 1);
            const PieceState& p = pieces[i + 8].record;
            EXPECT_EQ(p.Tag.str(), "Pawn");
            EXPECT_EQ(p.CurrentRow, pawns);
            EXPECT_EQ(p.CurrentColumn, i + 1);
            EXPECT_TRUE(b.isFirstMove && p.isFirstMove && b.possibleMoves.empty());
            EXPECT_TRUE(pieces[i].imageEnabled);
        }
    }
}

TEST(PieceState, StartsAsTheDefaultRecord) {
    const PieceState record;
    EXPECT_TRUE(record.isFirstMove);
    EXPECT_EQ(record.Tag.str(), "default");
    EXPECT_EQ(record.Tag.kind(), PieceKind::None);
    EXPECT_TRUE(record.possibleMoves.empty());
}

// Setting the tag alone must change the kind, from a literal as well as from a std::string, or a
// promoted piece would go on as a Pawn.
TEST(PieceTag, KindFollowsEveryNewText) {
    Piece piece = makePiece("Pawn", 7, 1);
    EXPECT_EQ(piece.kind(), PieceKind::Pawn);
    piece.record.Tag = "Queen";
    EXPECT_EQ(piece.kind(), PieceKind::Queen);
    piece.record.Tag = std::string("queen");  // tags are case-sensitive
    EXPECT_EQ(piece.kind(), PieceKind::None);
}

// Text that is no exact tag, such as "king" or an empty one, gives 0, the same as "default".
TEST(KindNumber, IndexesThePicturesOfKinds) {
    const std::pair<const char*, int> rows[] = {{"Pawn", 1},    {"Rook", 2},   {"Bishop", 3},
                                                {"Queen", 4},   {"Knight", 5}, {"King", 6},
                                                {"default", 0}, {"", 0},       {"king", 0}};
    for (const auto& [tag, number] : rows) {
        EXPECT_EQ(kindNumber(tag), number) << tag;
    }
}

TEST(BoardModel, PieceIdsOutOfRangeGiveNothing) {
    BoardModel board = standardBoard();
    EXPECT_EQ(board.piece(Side::One, 0), &board.BoardP1Pieces[0]);
    EXPECT_EQ(board.piece(Side::Two, 15), &board.BoardP2Pieces[15]);
    // 16 is the first id past the end; the huge ones would point far outside the list if used
    // unchecked. The const and non-const lookups are both tried.
    for (int id : {-1, 16, 1 << 30, -(1 << 30)}) {
        EXPECT_EQ(board.piece(Side::One, id), nullptr) << id;
        EXPECT_EQ(std::as_const(board).piece(Side::Two, id), nullptr) << id;
    }
    EXPECT_EQ(BoardModel{}.piece(Side::One, 0), nullptr);
}

// Both forms of push store the row digit first, then the column: 3, 4 becomes "34".
TEST(SquareList, KeepsCodesInOrder) {
    SquareList list;
    list.push(3, 4);
    list.push(SquareCode::of(8, 1));
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].view(), "34");
    EXPECT_EQ(list[0].row(), 3);
    EXPECT_EQ(list[0].column(), 4);
    EXPECT_EQ(list.texts(), (std::vector<std::string>{"34", "81"}));
    list.clear();
    EXPECT_TRUE(list.empty());
}

}  // namespace
