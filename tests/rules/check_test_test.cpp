#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "rules/check_test.h"
#include "tests/rules/board_fixture.h"

namespace {

struct CheckCase {
    const char* name;
    std::vector<At> one;
    std::vector<At> two;
    Side tested;
    bool isTheKingChecking;
    int krow;
    int kcolumn;
    bool attacked;
    int watchedId;  // an attacking piece whose recorded list is checked; -1 for none
    Codes watchedList;
};

class CheckTest : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckTest, AnswersAndRecordsTheAttackedSquares) {
    const CheckCase& t = GetParam();
    BoardModel board = boardWith(t.one, t.two);
    EXPECT_EQ(isStillInCheck(board, t.tested, t.isTheKingChecking, t.krow, t.kcolumn), t.attacked);
    if (t.watchedId >= 0) {
        const Piece* attacker = board.piece(opponent(t.tested), t.watchedId);
        ASSERT_NE(attacker, nullptr);
        EXPECT_EQ(texts(attacker->record.possibleMoves), t.watchedList);
    }
}

const Codes kRookFromE1 = {"25", "35", "45", "55", "65", "75", "85",
                           "16", "17", "18", "14", "13", "12", "11"};

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckTest,
    testing::Values(
        CheckCase{"RookOnOpenColumn",
                  {{"King", 8, 5}},
                  {{"Rook", 1, 5}},
                  Side::One,
                  false,
                  -1,
                  -1,
                  true,
                  0,
                  kRookFromE1},
        CheckCase{"OwnPieceBlocksAndIsAttacked",
                  {{"King", 8, 5}, {"Pawn", 3, 5}},
                  {{"Rook", 1, 5}},
                  Side::One,
                  false,
                  -1,
                  -1,
                  false,
                  0,
                  {"25", "35", "16", "17", "18", "14", "13", "12", "11"}},
        CheckCase{"AttackersOwnPieceBlocks",
                  {{"King", 8, 5}},
                  {{"Rook", 1, 5}, {"Pawn", 3, 5}},
                  Side::One,
                  false,
                  -1,
                  -1,
                  false,
                  0,
                  {"25", "16", "17", "18", "14", "13", "12", "11"}},
        CheckCase{"LineRunsOnThroughTheKing",
                  {{"King", 5, 5}, {"Pawn", 7, 5}},
                  {{"Rook", 1, 5}},
                  Side::One,
                  false,
                  -1,
                  -1,
                  true,
                  0,
                  {"25", "35", "45", "55", "65", "75", "16", "17", "18", "14", "13", "12", "11"}},
        CheckCase{"PawnAttacksLeftDiagonal",
                  {{"King", 3, 5}},
                  {{"Pawn", 2, 4}},
                  Side::One,
                  false,
                  -1,
                  -1,
                  true,
                  0,
                  {"35"}},
        CheckCase{"PawnAttacksRightDiagonal",
                  {{"King", 3, 3}},
                  {{"Pawn", 2, 4}},
                  Side::One,
                  false,
                  -1,
                  -1,
                  true,
                  0,
                  {"33"}},
        CheckCase{"PawnDoesNotAttackAhead",
                  {{"King", 3, 4}},
                  {{"Pawn", 2, 4}},
                  Side::One,
                  false,
                  -1,
                  -1,
                  false,
                  0,
                  {}},
        CheckCase{"PawnDoesNotAttackTwoAhead",
                  {{"King", 4, 4}},
                  {{"Pawn", 2, 4}},
                  Side::One,
                  false,
                  -1,
                  -1,
                  false,
                  0,
                  {}},
        CheckCase{"PawnOfSide1AttacksTowardsRow1",
                  {{"Pawn", 7, 4}},
                  {{"King", 6, 3}},
                  Side::Two,
                  false,
                  -1,
                  -1,
                  true,
                  0,
                  {"63"}},
        CheckCase{"KnightInTheMiddle",
                  {{"King", 8, 8}},
                  {{"Knight", 4, 4}},
                  Side::One,
                  false,
                  -1,
                  -1,
                  false,
                  0,
                  {"23", "25", "36", "56", "63", "65", "32", "52"}},
        CheckCase{"KnightInTheCorner",
                  {{"King", 2, 3}},
                  {{"Knight", 1, 1}},
                  Side::One,
                  false,
                  -1,
                  -1,
                  true,
                  0,
                  {"23", "32"}},
        CheckCase{"KnightSkipsItsOwnSide",
                  {{"King", 8, 8}},
                  {{"Knight", 1, 1}, {"Pawn", 2, 3}},
                  Side::One,
                  false,
                  -1,
                  -1,
                  false,
                  0,
                  {"32"}},
        CheckCase{"KingsSideBySideForSide1",
                  {{"King", 5, 5}},
                  {{"King", 4, 4}},
                  Side::One,
                  false,
                  -1,
                  -1,
                  true,
                  -1,
                  {}},
        CheckCase{"KingsSideBySideForSide2",
                  {{"King", 5, 5}},
                  {{"King", 4, 4}},
                  Side::Two,
                  false,
                  -1,
                  -1,
                  true,
                  -1,
                  {}},
        CheckCase{
            "NoKingOfTheTestedSide",
            {{"Rook", 8, 5}},
            {{"Rook", 1, 5}},
            Side::One,
            false,
            -1,
            -1,
            false,
            0,
            {"25", "35", "45", "55", "65", "75", "85", "16", "17", "18", "14", "13", "12", "11"}},
        CheckCase{"NoAttackers", {{"King", 8, 5}}, {}, Side::One, false, -1, -1, false, -1, {}},
        CheckCase{"FirstKingIsTheKing",
                  {{"Rook", 8, 1}, {"King", 8, 8}, {"King", 8, 5}},
                  {{"Rook", 1, 5}},
                  Side::One,
                  false,
                  -1,
                  -1,
                  false,
                  -1,
                  {}},
        CheckCase{"GivenSquareOnTheLine",
                  {{"King", 8, 8}},
                  {{"Rook", 1, 5}},
                  Side::One,
                  true,
                  6,
                  5,
                  true,
                  -1,
                  {}},
        CheckCase{"GivenSquareDiagonallyBeforeAPawnButEmpty",
                  {{"King", 8, 8}},
                  {{"Pawn", 2, 4}},
                  Side::One,
                  true,
                  3,
                  5,
                  false,
                  0,
                  {}},
        CheckCase{"GivenSquareDiagonallyBeforeAPawnAndSet",
                  {{"King", 8, 8}, {"Knight", 3, 5}},
                  {{"Pawn", 2, 4}},
                  Side::One,
                  true,
                  3,
                  5,
                  true,
                  0,
                  {"35"}},
        CheckCase{"GivenSquareOffTheBoard",
                  {{"King", 8, 5}},
                  {{"Rook", 1, 5}, {"Knight", 1, 1}},
                  Side::One,
                  true,
                  99,
                  -7,
                  false,
                  1,
                  {"23", "32"}}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST(CheckTest, CapturedOrClearedAttackersKeepTheirListsAndAttackNothing) {
    BoardModel board = boardWith({{"King", 8, 5}}, {{"Rook", 1, 5}, {"Queen", 8, 1}});
    board.BoardP2Pieces[0].record.possibleMoves.push(4, 4);
    board.pieces2Positions[1][5] = false;  // a trial capture took the rook out of play
    board.BoardP2Pieces[1].imageEnabled = false;
    EXPECT_FALSE(isP1StillInCheck(board, false, -1, -1));
    EXPECT_EQ(texts(board.BoardP2Pieces[0].record.possibleMoves), Codes{"44"});
    EXPECT_TRUE(board.BoardP2Pieces[1].record.possibleMoves.empty());
}

TEST(CheckTest, DisabledKingIsNotTheKing) {
    BoardModel board = boardWith({{"King", 8, 5}, {"King", 8, 8}}, {{"Rook", 1, 8}});
    EXPECT_FALSE(isP1StillInCheck(board, false, -1, -1));
    board.BoardP1Pieces[0].imageEnabled = false;
    EXPECT_TRUE(isP1StillInCheck(board, false, -1, -1));
}

// The attacking king's list leaves out what the tested side's lists name, but those lists
// may be stale: they never decide whether the king attacks.
TEST(CheckTest, AttackingKingListIsFilteredButItsAttackIsNot) {
    BoardModel board = boardWith({{"King", 5, 5}}, {{"King", 4, 4}});
    for (auto [r, c] : {std::pair{3, 3}, {4, 4}, {5, 5}}) {
        board.BoardP1Pieces[0].record.possibleMoves.push(r, c);
    }
    EXPECT_TRUE(isP1StillInCheck(board, false, -1, -1));
    EXPECT_EQ(texts(board.BoardP2Pieces[0].record.possibleMoves),
              (Codes{"34", "45", "54", "43", "35", "53"}));
    // A captured piece's list does not count.
    board.BoardP1Pieces.push_back(makePiece("Rook", -1, -1));
    board.BoardP1Pieces.back().imageEnabled = false;
    board.BoardP1Pieces.back().record.possibleMoves.push(3, 4);
    EXPECT_TRUE(isP1StillInCheck(board, false, -1, -1));
    EXPECT_EQ(texts(board.BoardP2Pieces[0].record.possibleMoves),
              (Codes{"34", "45", "54", "43", "35", "53"}));
}

TEST(CheckTest, CorruptRecordsAreNeverIndexed) {
    BoardModel board = boardWith({{"King", 8, 5}}, {{"Rook", 1, 5}});
    board.BoardP2Pieces.push_back(makePiece("Queen", 12, 3));
    board.BoardP2Pieces.push_back(makePiece("Knight", 0, 0));
    board.BoardP1Pieces[0].record.possibleMoves.push(SquareCode{{'9', '~'}});
    board.BoardP2Pieces.push_back(makePiece("King", 1, 1));
    EXPECT_TRUE(isP1StillInCheck(board, false, -1, -1));
    EXPECT_FALSE(isP1StillInCheck(board, true, -1, 5));
}

// An independent statement of chess attacks on a king's square.
bool attackedByChessRules(const BoardModel& board, Side tested, int kr, int kc) {
    const Side attacking = opponent(tested);
    const auto occupied = [&](int r, int c) {
        return board.occupied(Side::One, r, c) || board.occupied(Side::Two, r, c);
    };
    for (const Piece& p : board.pieces(attacking)) {
        const int r = p.record.CurrentRow;
        const int c = p.record.CurrentColumn;
        if (!p.imageEnabled || !board.occupied(attacking, r, c)) {
            continue;
        }
        const int dr = kr - r;
        const int dc = kc - c;
        const auto clearLine = [&] {
            const int sr = (dr > 0) - (dr < 0);
            const int sc = (dc > 0) - (dc < 0);
            for (int lr = r + sr, lc = c + sc; lr != kr || lc != kc; lr += sr, lc += sc) {
                if (occupied(lr, lc)) {
                    return false;
                }
            }
            return true;
        };
        const bool straight = (dr == 0) != (dc == 0);
        const bool diagonal = dr != 0 && std::abs(dr) == std::abs(dc);
        bool hit = false;
        switch (p.kind()) {
            case PieceKind::Pawn:
                hit = dr == (attacking == Side::One ? -1 : 1) && std::abs(dc) == 1;
                break;
            case PieceKind::Knight:
                hit = std::abs(dr * dc) == 2;
                break;
            case PieceKind::King:
                hit = std::max(std::abs(dr), std::abs(dc)) == 1;
                break;
            case PieceKind::Rook:
                hit = straight && clearLine();
                break;
            case PieceKind::Bishop:
                hit = diagonal && clearLine();
                break;
            case PieceKind::Queen:
                hit = (straight || diagonal) && clearLine();
                break;
            case PieceKind::None:
                break;
        }
        if (hit) {
            return true;
        }
    }
    return false;
}

BoardModel mirrored(const BoardModel& board) {
    BoardModel m;
    for (Side side : {Side::One, Side::Two}) {
        for (Piece p : board.pieces(side)) {
            p.record.CurrentRow = 9 - p.record.CurrentRow;
            m.pieces(opponent(side)).push_back(p);
        }
    }
    markPieceSquares(m);
    return m;
}

// Random positions: the answer is the chess answer, and side 2's test is side 1's test on
// the board turned over with the sides exchanged; the lists hold the same squares (lines
// are walked in a fixed direction order, so turning the board over changes their order).
TEST(CheckTest, AgreesWithChessRulesAndWithTheMirroredSide) {
    std::mt19937 rng(20240611);
    const char* kinds[] = {"Pawn", "Rook", "Knight", "Bishop", "Queen", "King", "default"};
    for (int round = 0; round < 3000; ++round) {
        BoardModel board;
        std::array<bool, 81> used{};
        const auto place = [&](Side side, const char* tag) {
            int r;
            int c;
            do {
                r = 1 + static_cast<int>(rng() % 8);
                c = 1 + static_cast<int>(rng() % 8);
            } while (used[r * 9 + c]);
            used[r * 9 + c] = true;
            board.pieces(side).push_back(makePiece(tag, r, c));
        };
        place(Side::One, "King");
        const int count = 1 + static_cast<int>(rng() % 10);
        for (int i = 0; i < count; ++i) {
            place(rng() % 3 == 0 ? Side::One : Side::Two, kinds[rng() % 7]);
        }
        markPieceSquares(board);
        BoardModel turned = mirrored(board);
        const Piecemanager& king = board.BoardP1Pieces[0].record;
        const bool result = isP1StillInCheck(board, false, -1, -1);
        ASSERT_EQ(result,
                  attackedByChessRules(board, Side::One, king.CurrentRow, king.CurrentColumn))
            << "round " << round;
        ASSERT_EQ(isP2StillInCheck(turned, false, -1, -1), result) << "round " << round;
        for (std::size_t i = 0; i < board.BoardP2Pieces.size(); ++i) {
            Codes expected;
            for (const SquareCode& s : board.BoardP2Pieces[i].record.possibleMoves) {
                expected.push_back(SquareCode::of(9 - s.row(), s.column()).str());
            }
            Codes actual = texts(turned.BoardP1Pieces[i].record.possibleMoves);
            std::sort(expected.begin(), expected.end());
            std::sort(actual.begin(), actual.end());
            ASSERT_EQ(actual, expected) << "round " << round << " piece " << i;
        }
    }
}

}  // namespace
