/*
 * Tests who attacks a square, and which squares a single piece attacks, in three ways. A table
 * gives small positions with known answers, a few tests damage a board by hand, and a last one
 * compares thousands of random positions with a separate statement of the chess rules and with the
 * same board turned over. The side passed to the functions is the one under attack; piece ids
 * passed to attackedSquares belong to the other side.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <random>
#include <tuple>
#include <utility>

#include "rules/check_test.h"
#include "tests/rules/board_fixture.h"

using namespace kl;

namespace {

// Rows that leave out both watchedId and watchedList still check something: attacker 0 must attack
// nothing. A row needs -1 when there is no attacker or when its list is beside the point.
struct CheckCase {
    const char* name;
    std::vector<At> one;
    std::vector<At> two;
    Side tested = Side::One;
    std::optional<std::pair<int, int>> square = {};  // tested instead of the king's own square
    bool attacked = false;
    int watchedId = 0;  // an attacking piece whose recorded list is checked; -1 for none
    Codes watchedList = {};
};

// Found by the test library through the argument's type, so that a failing row shows its position
// in words instead of raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name << ": " << describe(c.one, c.two) << "; side " << static_cast<int>(c.tested)
        << " tested at ";
    if (c.square) {
        *os << "[" << c.square->first << ", " << c.square->second << "]";
    } else {
        *os << "its king";
    }
    *os << (c.attacked ? ", attacked" : ", not attacked");
    if (c.watchedId >= 0) {
        *os << "; attacker " << c.watchedId << " records " << describe(c.watchedList);
    }
}

class CheckTest : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckTest, AnswersAndListsTheAttackedSquares) {
    const CheckCase& t = GetParam();
    const BoardModel board = boardWith(t.one, t.two);
    const BoardModel before = board;
    // These stay -1 when the tested side has no king. The attacker's list is still asked for then,
    // and NoKingOfTheTestedSide expects it complete.
    int krow = -1;
    int kcolumn = -1;
    if (t.square) {
        std::tie(krow, kcolumn) = *t.square;
        // For a pawn the square must hold a piece of the tested side: a side 2 pawn on 24 does not
        // attack an empty 35, but does once a knight stands there. A rook's line has no such
        // condition, so an empty 65 counts as attacked from 15.
        EXPECT_EQ(isSquareAttacked(board, t.tested, krow, kcolumn), t.attacked);
    } else {
        EXPECT_EQ(isKingAttacked(board, t.tested), t.attacked);
        // Takes the first king in list order, matching the rule the FirstKingIsTheKing row checks:
        // with kings on 88 and then 85, a rook on column 5 gives no check.
        for (const Piece& p : board.pieces(t.tested)) {
            if (p.kind() == PieceKind::King) {
                krow = p.record.CurrentRow;
                kcolumn = p.record.CurrentColumn;
                break;
            }
        }
    }
    if (t.watchedId >= 0) {
        EXPECT_EQ(texts(attackedSquares(board, t.tested, t.watchedId, krow, kcolumn)),
                  t.watchedList);
    }
    // Asking must leave the whole board as it was, recorded moves included.
    EXPECT_EQ(board, before);
}

// What the rook on 15 attacks: its column down to the first piece, then row 1.
const Codes kRookFromE1 = {"25", "35", "45", "55", "65", "75", "85",
                           "16", "17", "18", "14", "13", "12", "11"};
// A piece of the tested side on 35 ends the line but is itself attacked, so 35 is listed and 45 is
// not.
const Codes kRookTo35 = {"25", "35", "16", "17", "18", "14", "13", "12", "11"};
// With the attacker's own piece on 35 the line stops one square earlier, at 25.
const Codes kRookTo25 = {"25", "16", "17", "18", "14", "13", "12", "11"};
// The king on 55 does not stop the line; the pawn on 75 does. A king stepping back along the line
// would therefore still be on an attacked square.
const Codes kRookTo75 = {"25", "35", "45", "55", "65", "75", "16",
                         "17", "18", "14", "13", "12", "11"};

// One case a row or two; unnamed fields keep their defaults.
// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, CheckTest, testing::Values(
    CheckCase{.name = "RookOnOpenColumn", .one = {{"King", 8, 5}}, .two = {{"Rook", 1, 5}},
        .attacked = true, .watchedList = kRookFromE1},
    CheckCase{.name = "OwnPieceBlocksAndIsAttacked", .one = {{"King", 8, 5}, {"Pawn", 3, 5}},
        .two = {{"Rook", 1, 5}}, .watchedList = kRookTo35},
    CheckCase{.name = "AttackersOwnPieceBlocks", .one = {{"King", 8, 5}},
        .two = {{"Rook", 1, 5}, {"Pawn", 3, 5}}, .watchedList = kRookTo25},
    CheckCase{.name = "LineRunsOnThroughTheKing", .one = {{"King", 5, 5}, {"Pawn", 7, 5}},
        .two = {{"Rook", 1, 5}}, .attacked = true, .watchedList = kRookTo75},
    CheckCase{.name = "PawnAttacksLeftDiagonal", .one = {{"King", 3, 5}}, .two = {{"Pawn", 2, 4}},
        .attacked = true, .watchedList = {"35"}},
    CheckCase{.name = "PawnAttacksRightDiagonal", .one = {{"King", 3, 3}}, .two = {{"Pawn", 2, 4}},
        .attacked = true, .watchedList = {"33"}},
    CheckCase{.name = "PawnDoesNotAttackAhead", .one = {{"King", 3, 4}}, .two = {{"Pawn", 2, 4}}},
    CheckCase{.name = "PawnDoesNotAttackTwoAhead", .one = {{"King", 4, 4}},
        .two = {{"Pawn", 2, 4}}},
    CheckCase{.name = "PawnOfSide1AttacksTowardsRow1", .one = {{"Pawn", 7, 4}},
        .two = {{"King", 6, 3}}, .tested = Side::Two, .attacked = true, .watchedList = {"63"}},
    CheckCase{.name = "KnightInTheMiddle", .one = {{"King", 8, 8}}, .two = {{"Knight", 4, 4}},
        .watchedList = {"23", "25", "36", "56", "63", "65", "32", "52"}},
    CheckCase{.name = "KnightInTheCorner", .one = {{"King", 2, 3}}, .two = {{"Knight", 1, 1}},
        .attacked = true, .watchedList = {"23", "32"}},
    CheckCase{.name = "KnightSkipsItsOwnSide", .one = {{"King", 8, 8}},
        .two = {{"Knight", 1, 1}, {"Pawn", 2, 3}}, .watchedList = {"32"}},
    CheckCase{.name = "KingsSideBySideForSide1", .one = {{"King", 5, 5}}, .two = {{"King", 4, 4}},
        .attacked = true, .watchedId = -1},
    CheckCase{.name = "KingsSideBySideForSide2", .one = {{"King", 5, 5}}, .two = {{"King", 4, 4}},
        .tested = Side::Two, .attacked = true, .watchedId = -1},
    CheckCase{.name = "NoKingOfTheTestedSide", .one = {{"Rook", 8, 5}}, .two = {{"Rook", 1, 5}},
        .watchedList = kRookFromE1},
    CheckCase{.name = "NoAttackers", .one = {{"King", 8, 5}}, .two = {}, .watchedId = -1},
    CheckCase{.name = "FirstKingIsTheKing", .one = {{"Rook", 8, 1}, {"King", 8, 8}, {"King", 8, 5}},
        .two = {{"Rook", 1, 5}}, .watchedId = -1},
    CheckCase{.name = "GivenSquareOnTheLine", .one = {{"King", 8, 8}}, .two = {{"Rook", 1, 5}},
        .square = {{6, 5}}, .attacked = true, .watchedId = -1},
    CheckCase{.name = "GivenSquareDiagonallyBeforeAPawnButEmpty", .one = {{"King", 8, 8}},
        .two = {{"Pawn", 2, 4}}, .square = {{3, 5}}},
    CheckCase{.name = "GivenSquareDiagonallyBeforeAPawnAndSet",
        .one = {{"King", 8, 8}, {"Knight", 3, 5}}, .two = {{"Pawn", 2, 4}}, .square = {{3, 5}},
        .attacked = true, .watchedList = {"35"}},
    CheckCase{.name = "GivenSquareOffTheBoard", .one = {{"King", 8, 5}},
        .two = {{"Rook", 1, 5}, {"Knight", 1, 1}}, .square = {{99, -7}}, .watchedId = 1,
        .watchedList = {"23", "32"}}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST(CheckTest, CapturedOrClearedAttackersAttackNothing) {
    // Both attackers have an open line to the king on 85, the rook down column 5 and the queen
    // along row 8. Each is taken out in a different way, one by its grid bit and one by
    // imageEnabled, and either must be enough.
    BoardModel board = boardWith({{"King", 8, 5}}, {{"Rook", 1, 5}, {"Queen", 8, 1}});
    board.pieces2Positions[1][5] = false;  // a trial capture took the rook out of play
    board.BoardP2Pieces[1].imageEnabled = false;
    EXPECT_FALSE(isKingAttacked(board, Side::One));
    EXPECT_TRUE(attackedSquares(board, Side::One, 0, 8, 5).empty());
    EXPECT_TRUE(attackedSquares(board, Side::One, 1, 8, 5).empty());
    EXPECT_TRUE(attackedSquares(board, Side::One, 2, 8, 5).empty());  // no such piece
}

// The rook on 18 looks down column 8 at the second king. While the first king is enabled it is the
// one tested, on 85, and no line reaches it; once disabled, the king on 88 takes its place.
TEST(CheckTest, DisabledKingIsNotTheKing) {
    BoardModel board = boardWith({{"King", 8, 5}, {"King", 8, 8}}, {{"Rook", 1, 8}});
    EXPECT_FALSE(isKingAttacked(board, Side::One));
    board.BoardP1Pieces[0].imageEnabled = false;
    EXPECT_TRUE(isKingAttacked(board, Side::One));
}

// Whatever the pieces' possibleMoves lists hold (they may be left over from anywhere), the
// test neither reads nor writes them.
TEST(CheckTest, PossibleMovesListsAreNeitherReadNorWritten) {
    // The leftover moves include both kings' squares, so a test that consulted them could come out
    // differently.
    BoardModel board = boardWith({{"King", 5, 5}}, {{"King", 4, 4}});
    for (auto [r, c] : {std::pair{3, 3}, {4, 4}, {5, 5}}) {
        board.BoardP1Pieces[0].record.possibleMoves.push(r, c);
    }
    board.BoardP2Pieces[0].record.possibleMoves.push(1, 1);
    const BoardModel before = board;
    EXPECT_TRUE(isKingAttacked(board, Side::One));
    EXPECT_TRUE(isSquareAttacked(board, Side::One, 5, 5));
    // Straight neighbours come first, then the diagonal ones. The enemy king's own square, 55, is
    // among them.
    EXPECT_EQ(texts(attackedSquares(board, Side::One, 0, 5, 5)),
              (Codes{"34", "45", "54", "43", "33", "35", "55", "53"}));
    EXPECT_EQ(board, before);
}

TEST(CheckTest, CorruptRecordsAreNeverIndexed) {
    BoardModel board = boardWith({{"King", 8, 5}}, {{"Rook", 1, 5}});
    // These pieces are added after boardWith has marked the grids, so marking does not meet row
    // 12, which lies outside the squares. Only the attack test has to cope with them.
    board.BoardP2Pieces.push_back(makePiece("Queen", 12, 3));
    board.BoardP2Pieces.push_back(makePiece("Knight", 0, 0));
    board.BoardP1Pieces[0].record.possibleMoves.push(SquareCode{{'9', '~'}});
    board.BoardP2Pieces.push_back(makePiece("King", 1, 1));
    // The rook on 15 still gives check, so bad records must be passed over without ending the
    // search.
    EXPECT_TRUE(isKingAttacked(board, Side::One));
    EXPECT_FALSE(isSquareAttacked(board, Side::One, -1, 5));
    EXPECT_TRUE(attackedSquares(board, Side::One, 1, 8, 5).empty());  // off the board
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
        // A piece counts only while it is both enabled and marked on its side's grid, the same
        // condition the tested code has to meet.
        if (!p.imageEnabled || !board.occupied(attacking, r, c)) {
            continue;
        }
        // Distances run from the attacker to the king, so a negative dr points towards row 1.
        const int dr = kr - r;
        const int dc = kc - c;
        // Looks at the squares strictly between the two pieces: from 15 to 85 the step is 1, 0 and
        // the squares are 25 to 75. It ends only if the king lies on a straight or diagonal line,
        // so callers must test that first; for an offset of 2, 1 the steps would miss the king and
        // run on.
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
        // Exactly one distance is zero, which leaves out the attacker's own square as well as
        // every slanted line.
        const bool straight = (dr == 0) != (dc == 0);
        const bool diagonal = dr != 0 && std::abs(dr) == std::abs(dc);
        bool hit = false;
        switch (p.kind()) {
            case PieceKind::Pawn:
                // Side 1's pawns go towards row 1: from 74 to a king on 63 both distances are -1,
                // which is a hit.
                hit = dr == (attacking == Side::One ? -1 : 1) && std::abs(dc) == 1;
                break;
            case PieceKind::Knight:
                // Two is the product of 1 and 2 alone, so this accepts exactly the eight knight
                // jumps.
                hit = std::abs(dr * dc) == 2;
                break;
            case PieceKind::King:
                // The larger distance being 1 covers the eight neighbours, straight and diagonal.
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

// Row r becomes 9 - r and the column stays, so 85 turns into 15. The sides must be exchanged too,
// because pawns of side 1 and side 2 advance in opposite directions. Pieces are copied in list
// order, so an id means the same piece on both boards, which the comparison below relies on.
BoardModel mirrored(const BoardModel& board) {
    BoardModel m;
    for (Side side : {Side::One, Side::Two}) {
        for (Piece p : board.pieces(side)) {
            p.record.CurrentRow = 9 - p.record.CurrentRow;
            m.pieces(opponent(side)).push_back(p);
        }
    }
    // The new board starts with empty grids; without this its pieces would not count as being in
    // play.
    markPieceSquares(m);
    return m;
}

// Random positions: the answer is the chess answer, and side 2's test is side 1's test on
// the board turned over with the sides exchanged; the lists hold the same squares (lines
// are walked in a fixed direction order, so turning the board over changes their order).
TEST(CheckTest, AgreesWithChessRulesAndWithTheMirroredSide) {
    // A fixed seed repeats the same run, so a round number in a failure message is enough to find
    // its position again in the same build.
    std::mt19937 rng(20240611);
    const char* kinds[] = {"Pawn", "Rook", "Knight", "Bishop", "Queen", "King", "default"};
    for (int round = 0; round < 3000; ++round) {
        BoardModel board;
        // Indexed by row * 9 + column, at most 8 * 9 + 8 = 80. It keeps two pieces from landing on
        // one square.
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
        // Goes first so that it has id 0 and remains the first king of side 1 even if the draws
        // below add another.
        place(Side::One, "King");
        const int count = 1 + static_cast<int>(rng() % 10);
        for (int i = 0; i < count; ++i) {
            // About two thirds of the pieces go to side 2, the attackers. A "default" piece
            // attacks nothing but can still block a line.
            place(rng() % 3 == 0 ? Side::One : Side::Two, kinds[rng() % 7]);
        }
        markPieceSquares(board);
        BoardModel turned = mirrored(board);
        const PieceState& king = board.BoardP1Pieces[0].record;
        const bool result = isKingAttacked(board, Side::One);
        // An assertion that stops at the first bad round, rather than reporting thousands of
        // follow-up failures.
        ASSERT_EQ(result,
                  attackedByChessRules(board, Side::One, king.CurrentRow, king.CurrentColumn))
            << "round " << round;
        ASSERT_EQ(isKingAttacked(turned, Side::Two), result) << "round " << round;
        const int kr = king.CurrentRow;
        const int kc = king.CurrentColumn;
        for (std::size_t i = 0; i < board.BoardP2Pieces.size(); ++i) {
            const int id = static_cast<int>(i);
            Codes expected;
            for (const SquareCode& s : attackedSquares(board, Side::One, id, kr, kc)) {
                // Turns each square over before comparing, so 25 on this board must appear as 75
                // on the other.
                expected.push_back(SquareCode::of(9 - s.row(), s.column()).str());
            }
            Codes actual = texts(attackedSquares(turned, Side::Two, id, 9 - kr, kc));
            std::sort(expected.begin(), expected.end());
            std::sort(actual.begin(), actual.end());
            ASSERT_EQ(actual, expected) << "round " << round << " piece " << i;
        }
    }
}

}  // namespace
