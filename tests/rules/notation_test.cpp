// Moves in algebraic notation and a game as PGN, on positions given in FEN.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/fen.h"
#include "rules/move_execution.h"
#include "rules/notation.h"
#include "rules/pgn.h"

using namespace kl;

namespace {

// The id of the side's piece that stands on a square named in chess notation ("e2").
int pieceOn(const BoardModel& board, Side side, const std::string& square) {
    const auto& pieces = board.pieces(side);
    for (std::size_t id = 0; id < pieces.size(); ++id) {
        const PieceState& r = pieces[id].record;
        // A switched-off piece is skipped, so a captured one cannot be found on the square where
        // its taker now stands.
        if (pieces[id].imageEnabled && squareName(r.CurrentRow, r.CurrentColumn) == square) {
            return static_cast<int>(id);
        }
    }
    return -1;
}

// "e4" as the board's row and column.
std::pair<int, int> rowColumn(const std::string& square) {
    // Rank 8 is row 1, so rows count down as ranks go up, while columns count up from 1 at file a:
    // "e4" gives 8 - 3 = 5 and 4 + 1 = 5.
    return {8 - (square[1] - '1'), square[0] - 'a' + 1};
}

// Takes the side from the position's turn and finds the piece id by its square, because moveToSan
// wants an id and a target. An illegal move comes back as the error value.
std::expected<std::string, std::string> san(const FenPosition& p, const std::string& from,
                                            const std::string& to) {
    const auto [row, column] = rowColumn(to);
    return moveToSan(p.board, p.toMove, pieceOn(p.board, p.toMove, from), row, column);
}

TEST(Notation, MovesOfEveryKindWithDisambiguationCapturesAndMarks) {
    struct Case {
        const char* name;
        const char* fen;
        const char* from;
        const char* to;
        const char* expected;
    };
    // The twin cases fix how a move is told apart: by file if that is enough (Rac1), else by rank
    // (rooks on a1 and a5 share a file: R1a3), else by both (the queen on a1 shares its file with
    // a3 and its rank with c1: Qa1b2). Only a twin that could legally make the move counts: the
    // knight on e2 is pinned by the rook on e8, so plain Nc3 will do until that rook is gone.
    const std::vector<Case> cases = {
        {"pawn push", "4k3/8/8/8/8/8/4P3/4K3 w", "e2", "e4", "e4"},
        {"pawn capture", "4k3/8/8/3p4/4P3/8/8/4K3 w", "e4", "d5", "exd5"},
        {"knight", "4k3/8/8/8/8/8/8/1N2K3 w", "b1", "c3", "Nc3"},
        {"piece capture", "4k3/8/8/8/8/2p5/8/1N2K3 w", "b1", "c3", "Nxc3"},
        {"black moves", "4k3/8/8/8/8/8/8/4K3 b", "e8", "d7", "Kd7"},
        {"file tells them apart", "k7/8/8/8/8/8/8/R4R1K w", "a1", "c1", "Rac1"},
        {"rank tells them apart", "7k/8/8/R7/8/8/8/R6K w", "a1", "a3", "R1a3"},
        {"both needed", "6k1/8/8/8/8/Q7/8/Q1Q4K w", "a1", "b2", "Qa1b2"},
        {"a pinned twin needs none", "4r2k/8/8/8/8/8/4N3/1N2K3 w", "b1", "c3", "Nc3"},
        {"the same twin unpinned", "7k/8/8/8/8/8/4N3/1N2K3 w", "b1", "c3", "Nbc3"},
        {"check", "4k3/8/8/8/8/8/8/R3K3 w", "a1", "a8", "Ra8+"},
        {"mate", "6k1/5ppp/8/8/8/8/8/R3K3 w", "a1", "a8", "Ra8#"},
        // No legal move and no check: in this game that side has lost all the same.
        {"no move left without check", "7k/8/6Q1/8/8/8/8/4K3 w", "g6", "f7", "Qf7#"},
        {"a pawn on the last rank stays a pawn", "8/4P3/8/8/8/8/8/k3K3 w", "e7", "e8", "e8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ": " + c.fen);
        auto position = parseFen(c.fen);
        // ASSERT leaves the whole test, so a failed parse is never dereferenced; the EXPECT at the
        // end of the loop lets later cases run.
        ASSERT_TRUE(position) << position.error();
        const auto written = san(*position, c.from, c.to);
        ASSERT_TRUE(written) << written.error();
        EXPECT_EQ(*written, c.expected);
    }
}

TEST(Notation, AnIllegalMoveIsAnError) {
    auto position = parseFen("4k3/8/8/8/8/8/4P3/4K3 w");
    ASSERT_TRUE(position);
    // A pawn cannot go three squares; the calls below try an id that no piece has and row 0, just
    // above the board.
    EXPECT_FALSE(san(*position, "e2", "e5"));
    EXPECT_FALSE(moveToSan(position->board, Side::One, 99, 5, 5));
    EXPECT_FALSE(
        moveToSan(position->board, Side::One, pieceOn(position->board, Side::One, "e1"), 0, 5))
        << "off the board";
}

// Fool's mate, played on the board model from the start position by piece ids as the
// devices send them.
TEST(Pgn, AShortGameWithItsVariantAndRules) {
    BoardModel board = standardBoard();
    struct Ply {
        Side side;
        std::string from;
        std::string to;
    };
    const std::vector<Ply> plies = {{Side::One, "f2", "f3"},
                                    {Side::Two, "e7", "e5"},
                                    {Side::One, "g2", "g4"},
                                    {Side::Two, "d8", "h4"}};
    PgnGame game;
    game.date = "2025.03.14";
    game.white = "alice";
    game.black = "bob";
    game.result = "0-1";
    for (const Ply& p : plies) {
        const int id = pieceOn(board, p.side, p.from);
        const auto [row, column] = rowColumn(p.to);
        // Must come before executeMove: the notation is worked out with the piece still on its
        // starting square. The id is looked up at each ply, on the board as the earlier plies left
        // it.
        const auto written = moveToSan(board, p.side, id, row, column);
        ASSERT_TRUE(written) << written.error();
        game.moves.push_back(*written);
        ASSERT_TRUE(executeMove(board, p.side, id, row, column).executed);
    }
    // Two plies share one move number, and the result appears twice: in its tag and after the last
    // move.
    EXPECT_EQ(writePgn(game),
              "[Event \"Knightline match\"]\n"
              "[Site \"Knightline\"]\n"
              "[Date \"2025.03.14\"]\n"
              "[Round \"-\"]\n"
              "[White \"alice\"]\n"
              "[Black \"bob\"]\n"
              "[Result \"0-1\"]\n"
              "[Variant \"Knightline\"]\n"
              "\n"
              "{No castling, en passant, promotion or draws; a side with no legal move at the\n"
              "start of its turn loses.} 1. f3 e5 2. g4 Qh4# 0-1\n");
}

TEST(Pgn, LongMovetextWrapsWithinEightyColumnsAndTagsAreEscaped) {
    PgnGame game;
    game.white = R"(a "quoted" \ name)";
    game.black = "b";
    // 60 plies make 30 numbered moves. writePgn takes the move texts as given, so they need not
    // form a playable game.
    for (int i = 0; i < 60; ++i) {
        game.moves.push_back(i % 2 == 0 ? "Nf3" : "Nf6");
    }
    const std::string text = writePgn(game);
    EXPECT_NE(text.find(R"([White "a \"quoted\" \\ name"])"), std::string::npos);
    // The first blank line ends the tags; + 2 steps over both newlines.
    const std::string movetext = text.substr(text.find("\n\n") + 2);
    std::size_t start = 0, lines = 0;
    while (start < movetext.size()) {
        const std::size_t end = movetext.find('\n', start);
        // 79 characters and the newline make 80. A line break replaces the space between two
        // words, so no line may start with one.
        EXPECT_LE(end - start, 79u) << movetext.substr(start, end - start);
        EXPECT_NE(movetext[start], ' ');
        start = end + 1;
        ++lines;
    }
    EXPECT_GT(lines, 3u);
    // With no result set, the game ends in *.
    EXPECT_NE(movetext.find("30. Nf3 Nf6 *\n"), std::string::npos);
}

}  // namespace
