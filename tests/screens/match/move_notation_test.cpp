// The moves in SAN, the move list's rows and the game as PGN, on positions given in FEN.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "rules/check_test.h"
#include "rules/fen.h"
#include "rules/move_execution.h"
#include "rules/move_generation.h"
#include "screens/match/game_record_file.h"
#include "screens/match/move_notation.h"
#include "tests/support/scratch_directory.h"

using namespace kl;

namespace {

// Checks three outputs of a played game: the SAN of a single move, the numbered rows of the move
// list with the PGN text built from the same records, and the files the PGN is kept in. Squares
// are written as on a chess board and turned into rows counted from the top and columns counted
// from 1, so "e4" is row 5, column 5. A move is played on a real board and the resulting record
// goes through appendMove into the list that moveListRows and pgnText read. The file tests work in
// scratch directories and pass plain strings as the game text.
SquareCode at(const std::string& name) {
    return SquareCode::of('9' - name[1], name[0] - 'a' + 1);
}

// Plays the move from one square to another as the match screen does: the record made on
// the board before the move.
MoveRecord play(BoardModel& board, Side side, const std::string& from, const std::string& to) {
    const SquareCode f = at(from), t = at(to);
    // The id is the piece's index in its side's list, which is what executeMove and describeMove
    // take; -1 means that no piece stood on the square.
    int id = -1;
    const auto& pieces = board.pieces(side);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].record.CurrentRow == f.row() &&
            pieces[i].record.CurrentColumn == f.column()) {
            id = static_cast<int>(i);
        }
    }
    EXPECT_GE(id, 0) << "no piece on " << from;
    // executeMove changes the board in place, while the notation depends on what stood there
    // before: the captured piece and the rivals that could reach the same square. Hence the copy.
    const BoardModel before = board;
    EXPECT_TRUE(executeMove(board, side, id, t.row(), t.column()).executed) << from << to;
    return describeMove(before, side, id, t);
}

// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct SanCase {
    const char* name;
    const char* fen;
    const char* from;
    const char* to;
    const char* san;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const SanCase& c, std::ostream* os) {
    *os << c.name;
}
class San : public ::testing::TestWithParam<SanCase> {};

TEST_P(San, NamesTheMoveAsChessSoftwareDoes) {
    const SanCase& c = GetParam();
    auto position = parseFen(c.fen);
    // A fatal check, because the next line dereferences the parsed position.
    ASSERT_TRUE(position) << position.error();
    EXPECT_EQ(play(position->board, position->toMove, c.from, c.to).san, c.san);
}

// The start square is added only as far as needed. Rooks on a1 and h1 both reach d1, so the file
// tells them apart; rooks on a1 and a5 share a file, so the rank does. The queen on a4 shares its
// file with a2 and its rank with e4, so it needs both. The knight on e2 is pinned to its king by
// the rook on e4, so c2 needs nothing.
INSTANTIATE_TEST_SUITE_P(
    Moves, San,
    ::testing::Values(
        SanCase{"pawn_push", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", "e2", "e4", "e4"},
        SanCase{"knight", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w", "g1", "f3", "Nf3"},
        SanCase{"pawn_capture", "4k3/8/8/3p4/4P3/8/8/4K3 w", "e4", "d5", "exd5"},
        SanCase{"black_capture", "4k3/8/8/3p4/4P3/8/8/4K3 b", "d5", "e4", "dxe4"},
        SanCase{"two_rooks_by_file", "4k3/8/8/8/8/8/4K3/R6R w", "a1", "d1", "Rad1"},
        SanCase{"two_rooks_by_rank", "4k3/8/8/R7/8/8/4K3/R7 w", "a1", "a3", "R1a3"},
        SanCase{"three_queens_by_square", "7k/8/8/8/Q3Q3/8/Q7/4K3 w", "a4", "c2", "Qa4c2"},
        SanCase{"a_pinned_rival_is_no_rival", "4k3/8/8/8/4r3/8/2N1N3/4K3 w", "c2", "d4", "Nd4"},
        SanCase{"check", "4k3/8/8/8/8/8/4K3/R7 w", "a1", "a8", "Ra8+"},
        SanCase{"capture_with_check", "4k3/8/8/8/r3Q3/8/4K3/8 w", "e4", "a4", "Qxa4+"},
        SanCase{"mate", "7k/8/6K1/8/8/8/8/R7 w", "a1", "a8", "Ra8#"}),
    [](const auto& info) { return std::string(info.param.name); });

// Three appended moves fill five half-moves: a pass for side 1, e5, Nf3, a pass for side 2, Nf3.
// The last row stays half full because nothing follows it.
TEST(MoveList, PassesOfTurnsThatRanOutKeepTheSidesInTurn) {
    std::vector<MoveRecord> moves;
    MoveRecord e5;
    e5.side = Side::Two;
    e5.san = "e5";
    appendMove(moves, e5);  // side 1's first turn ran out
    MoveRecord nf3;
    nf3.side = Side::One;
    nf3.san = "Nf3";
    appendMove(moves, nf3);
    appendMove(moves, nf3);  // side 2's turn ran out in between
    EXPECT_EQ(moveListRows(moves), (std::vector<std::string>{"1. --  e5", "2. Nf3  --", "3. Nf3"}));
}

TEST(Pgn, FoolsMateAsAKeptGame) {
    auto position = parseFen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w");
    ASSERT_TRUE(position);
    BoardModel& board = position->board;
    std::vector<MoveRecord> moves;
    appendMove(moves, play(board, Side::One, "f2", "f3"));
    appendMove(moves, play(board, Side::Two, "e7", "e5"));
    appendMove(moves, play(board, Side::One, "g2", "g4"));
    appendMove(moves, play(board, Side::Two, "d8", "h4"));
    GameHeaders headers{.date = "2024.05.01",
                        .white = "alice",
                        .black = "bob \"the \\ rook\"",
                        .winner = Side::Two,
                        .termination = "normal"};
    // The winner, side 2, gives "0-1" both in the Result tag and at the end of the moves. Quotes
    // and backslashes in a name each get a backslash in front, or they would end the tag's string
    // early.
    EXPECT_EQ(pgnText(headers, moves),
              "[Event \"Knightline match\"]\n"
              "[Site \"Knightline\"]\n"
              "[Date \"2024.05.01\"]\n"
              "[Round \"-\"]\n"
              "[White \"alice\"]\n"
              "[Black \"bob \\\"the \\\\ rook\\\"\"]\n"
              "[Result \"0-1\"]\n"
              "[Variant \"Knightline\"]\n"
              "[Termination \"normal\"]\n"
              "\n"
              "{No castling, en passant, promotion or draws; a side with no legal move at the\n"
              "start of its turn loses.} 1. f3 e5 2. g4 Qh4# 0-1\n");
}

TEST(Pgn, LongMovetextIsWrappedBelow80Columns) {
    std::vector<MoveRecord> moves;
    // Sixty half-moves make moves 1 to 30, about 350 characters before the closing result, too
    // many for three lines.
    for (int i = 0; i < 60; ++i) {
        MoveRecord m;
        m.side = i % 2 == 0 ? Side::One : Side::Two;
        m.san = i % 2 == 0 ? "Nf3" : "Nf6";
        appendMove(moves, m);
    }
    const std::string text = pgnText(GameHeaders{.date = "2024.05.01"}, moves);
    // The first blank line ends the tags; adding 2 skips both of its newlines.
    std::istringstream lines(text.substr(text.find("\n\n") + 2));
    std::string line, joined;
    int count = 0;
    while (std::getline(lines, line)) {
        EXPECT_LT(line.size(), 80u) << line;
        // Joining the lines with single spaces undoes the wrapping, so the checks below hold
        // wherever a line was broken.
        joined += (joined.empty() ? "" : " ") + line;
        ++count;
    }
    EXPECT_GT(count, 3);
    EXPECT_NE(joined.find("loses.} 1. Nf3 Nf6 2. Nf3 Nf6"), std::string::npos);
    // With no winner set, the result is "*".
    EXPECT_TRUE(joined.ends_with("30. Nf3 Nf6 *"));
}

TEST(GameRecordFile, NamesAreMadeSafeAndAnEarlierGameIsKept) {
    // Each dot and slash becomes one underscore, so a user name cannot lead out of the folder.
    // Letters beyond ASCII, hyphens and underscores stay, and an empty name still yields one
    // character.
    EXPECT_EQ(fileNamePart("../etc/passwd"), "___etc_passwd");
    EXPECT_EQ(fileNamePart("Zoë-1_x"), "Zoë-1_x");
    EXPECT_EQ(fileNamePart(""), "_");

    kl::testing::ScratchDirectory scratch("games");
    const std::string folder = (scratch.path() / "games").string();
    const auto first = saveGameRecord(folder, "2024-05-01", "a/b", "c", "one\n");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, folder + "/2024-05-01-a_b-c.pgn");
    // The same day and players again: the second game gets the suffix -2, and the first file is
    // read back below to show it was left alone.
    const auto second = saveGameRecord(folder, "2024-05-01", "a/b", "c", "two\n");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, folder + "/2024-05-01-a_b-c-2.pgn");
    std::ifstream in(*first);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "one\n");
}

// However many games a pair has kept on one day, a new one takes the next free name and
// replaces none; nothing temporary is left behind.
TEST(GameRecordFile, TheThousandthGameOfADayReplacesNone) {
    kl::testing::ScratchDirectory scratch("games");
    const std::filesystem::path folder = scratch.path() / "games";
    std::filesystem::create_directories(folder);
    // Together with the unnumbered first game this makes 999 files, each holding its own number,
    // so an overwritten one would show.
    for (int n = 2; n <= 999; ++n) {
        std::ofstream(folder / ("2024-05-01-a-b-" + std::to_string(n) + ".pgn")) << n;
    }
    std::ofstream(folder / "2024-05-01-a-b.pgn") << 1;
    const auto saved = saveGameRecord(folder.string(), "2024-05-01", "a", "b", "1000\n");
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(*saved, (folder / "2024-05-01-a-b-1000.pgn").string());
    std::ifstream kept(folder / "2024-05-01-a-b-999.pgn");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "999");
    std::ifstream written(*saved);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "1000\n");
    // The 999 earlier games and the new one; a leftover temporary file would make it 1001.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1000);
}

TEST(GameRecordFile, AFolderThatCannotBeMadeIsNamed) {
    kl::testing::ScratchDirectory scratch("games");
    // A plain file stands where the parent folder would have to be, so creating the folder fails
    // whatever the user's permissions.
    std::ofstream(scratch.path() / "file") << "x";
    const auto saved =
        saveGameRecord((scratch.path() / "file" / "games").string(), "d", "a", "b", "pgn");
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with("cannot make ")) << saved.error();
}

}  // namespace
