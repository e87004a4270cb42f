/*
 * Cross-checks the engine's compact position and its move generator against the board model, whose
 * moves serve as the reference. Random games advance both representations with the same move and
 * compare them at each ply, and a perft count compares whole move trees to depth 3. Moves are
 * matched as sorted texts, so the two generators may list them in different orders. The last two
 * tests fix which board models the compact position refuses and how a FEN maps to its sides and
 * squares.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "rules/check_test.h"
#include "rules/engine/move_generator.h"
#include "rules/fen.h"
#include "rules/move_execution.h"
#include "rules/move_generation.h"

using namespace kl;

namespace {

// The board model's own moves of the side, as "e2e4" texts, with the piece id of each.
struct ReferenceMove {
    std::string text;
    // Index into board.pieces(side); with the target's row and column it lets executeMove replay
    // the move without parsing the text.
    int id;
    int row;
    int column;
};

// Lists moves by piece id and then in the order of legalTargets. The random games pick by index
// from this list, so a change of order changes which games are played.
std::vector<ReferenceMove> referenceMoves(BoardModel& board, Side side) {
    std::vector<ReferenceMove> out;
    const int count = static_cast<int>(board.pieces(side).size());
    for (int id = 0; id < count; ++id) {
        const Piece& piece = board.pieces(side)[static_cast<std::size_t>(id)];
        // A captured piece keeps its slot, so that the ids after it stay valid, but its row and
        // column are -1 and name no square.
        if (!piece.imageEnabled) {
            continue;
        }
        const std::string from = squareName(piece.record.CurrentRow, piece.record.CurrentColumn);
        for (const SquareCode& to : legalTargets(board, side, id)) {
            out.push_back({from + squareName(to.row(), to.column()), id, to.row(), to.column()});
        }
    }
    return out;
}

// Duplicates are kept, so a move that one generator lists twice makes the comparison fail.
std::vector<std::string> sortedTexts(const std::vector<ReferenceMove>& moves) {
    std::vector<std::string> out;
    for (const ReferenceMove& m : moves) {
        out.push_back(m.text);
    }
    std::ranges::sort(out);
    return out;
}

std::vector<std::string> sortedTexts(const engine::MoveList& moves) {
    std::vector<std::string> out;
    for (const engine::PackedMove m : moves) {
        out.push_back(engine::moveText(m));
    }
    std::ranges::sort(out);
    return out;
}

// Plays random games with the board model's rules and, at every position, asks the compact
// position the same questions: the legal moves, check, any legal move, and the key it
// reaches by make() against the key of the same position built afresh. unmake() must give
// back the position before.
void compareAlongRandomGames(const char* fen, unsigned seed, int games, int plies) {
    // One generator runs through all games of a call, so later games differ from earlier ones
    // while the whole run repeats exactly for the same seed.
    std::mt19937 random(seed);
    for (int game = 0; game < games; ++game) {
        FenPosition start = parseFen(fen).value();
        BoardModel board = start.board;
        Side side = start.toMove;
        // Built from the model once a game and afterwards advanced only by make(), so an error in
        // an incremental update is carried into the following plies and shows there.
        engine::Position position = engine::Position::fromBoard(board, side).value();
        for (int ply = 0; ply < plies; ++ply) {
            SCOPED_TRACE("game " + std::to_string(game) + " ply " + std::to_string(ply) + ": " +
                         position.fen());
            const std::vector<ReferenceMove> expected = referenceMoves(board, side);
            engine::MoveList moves;
            engine::generateMoves(position, moves);
            // A failed ASSERT returns from this function only, which is why it returns void; the
            // calling test still goes on to its next start position.
            ASSERT_EQ(sortedTexts(moves), sortedTexts(expected));
            ASSERT_EQ(position.inCheck(), isKingAttacked(board, side));
            ASSERT_EQ(engine::hasLegalMove(position), !expected.empty());

            engine::MoveList captures;
            engine::generateMoves(position, captures, engine::MoveSet::Captures);
            // A capture is a move whose target holds an enemy piece. Only the number is compared
            // here, as the full list has been matched above.
            std::size_t expectedCaptures = 0;
            for (const ReferenceMove& m : expected) {
                expectedCaptures += board.occupied(opponent(side), m.row, m.column) ? 1 : 0;
            }
            ASSERT_EQ(captures.size(), expectedCaptures);
            // Leaving after the checks means final positions are compared too, and it keeps the
            // modulo below from dividing by zero.
            if (expected.empty()) {
                break;
            }

            const ReferenceMove& chosen = expected[random() % expected.size()];
            // The search must succeed, because the sorted texts of both lists were just found
            // equal; that is what allows the dereference below.
            const auto found = std::ranges::find_if(
                moves, [&](engine::PackedMove m) { return engine::moveText(m) == chosen.text; });
            const engine::PackedMove move = *found;
            const engine::Position before = position;
            engine::Undo undo;
            position.make(move, undo);
            // unmake() runs on a copy, so the position itself keeps the move and stays in step
            // with the model.
            engine::Position copy = position;
            copy.unmake(move, undo);
            ASSERT_EQ(copy.fen(), before.fen());
            ASSERT_EQ(copy.key(), before.key());

            executeMove(board, side, chosen.id, chosen.row, chosen.column);
            side = opponent(side);
            // The key updated by make() must equal one computed from scratch after the model has
            // played the same move.
            ASSERT_EQ(engine::Position::fromBoard(board, side).value().key(), position.key());
        }
    }
}

TEST(EngineMoveGenerator, AgreesWithTheBoardModelAlongRandomGames) {
    // The last start has a pawn of each side one step from its far row, so its games soon have
    // pawns there.
    const char* const starts[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w - - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
        "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b - - 0 1",
        "4k3/1P6/8/8/8/8/6p1/4K3 w - - 0 1",
    };
    // The five starts get the seeds 1 to 5, and together visit at most 5 * 40 * 120 = 24000
    // positions.
    unsigned seed = 1;
    for (const char* fen : starts) {
        compareAlongRandomGames(fen, seed++, 40, 120);
    }
}

// The perft rows use the compact position; the board model's own count must agree with it
// on models it takes, and cover the ones it does not.
std::uint64_t referencePerft(BoardModel& board, Side side, int depth) {
    if (depth == 0) {
        return 1;
    }
    std::uint64_t nodes = 0;
    for (const ReferenceMove& m : referenceMoves(board, side)) {
        // The model has no undo here, so each move is played on its own copy. From the usual
        // start, depth 1 gives 20 nodes: sixteen pawn moves and four knight moves.
        BoardModel next = board;
        executeMove(next, side, m.id, m.row, m.column);
        nodes += referencePerft(next, opponent(side), depth - 1);
    }
    return nodes;
}

TEST(EngineMoveGenerator, PerftMatchesTheBoardModelsCount) {
    const char* const fens[] = {
        "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w - - 0 1",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w - - 0 1",
        "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 b - - 0 1",
    };
    for (const char* fen : fens) {
        FenPosition start = parseFen(fen).value();
        engine::Position position = engine::Position::fromBoard(start.board, start.toMove).value();
        EXPECT_EQ(engine::perft(position, 3), referencePerft(start.board, start.toMove, 3)) << fen;
    }
}

TEST(EnginePosition, RefusesModelsItCannotHold) {
    // Four broken variants of a board with two kings: a second king for side one, a piece of
    // unknown kind, a grid square marked without a piece, and a rook on [8,5], where the other
    // side's king stands. The stray mark is set directly, without markPieceSquares, because the
    // mismatch between list and grid is the point.
    BoardModel twoKings = parseFen("4k3/8/8/8/8/8/8/4K3 w").value().board;
    twoKings.BoardP1Pieces.push_back(makePiece("King", 4, 4));
    markPieceSquares(twoKings);
    BoardModel noKind = parseFen("4k3/8/8/8/8/8/8/4K3 w").value().board;
    noKind.BoardP2Pieces.push_back(makePiece("Dragon", 4, 4));
    markPieceSquares(noKind);
    BoardModel stray = parseFen("4k3/8/8/8/8/8/8/4K3 w").value().board;
    stray.pieces1Positions[4][4] = true;
    BoardModel stacked = parseFen("4k3/8/8/8/8/8/8/4K3 w").value().board;
    stacked.BoardP2Pieces.push_back(makePiece("Rook", 8, 5));
    markPieceSquares(stacked);
    for (const BoardModel* board : {&twoKings, &noKind, &stray, &stacked}) {
        EXPECT_FALSE(engine::Position::fromBoard(*board, Side::One).has_value());
    }
}

TEST(EnginePosition, ReadsFenWithWhiteAsSideOneOnRowEight) {
    const engine::Position p = engine::Position::fromFen("4k3/8/8/8/8/8/4P3/4K3 b - - 0 1").value();
    // Side indices are 0 for White and 1 for Black. Rows count down from Black's edge, so e1 is
    // [8,5] and e2 is [7,5].
    EXPECT_EQ(p.toMove(), 1);
    EXPECT_EQ(p.king(0), engine::squareAt(8, 5));
    EXPECT_EQ(p.king(1), engine::squareAt(1, 5));
    EXPECT_EQ(p.kindAt(engine::squareAt(7, 5)), engine::kPawn);
    EXPECT_EQ(p.unmovedPawns(), engine::bit(engine::squareAt(7, 5)));
    EXPECT_EQ(p.fen(), "4k3/8/8/8/8/8/4P3/4K3 b - - 0 1");
    // White has no king here, so there is no position to return.
    EXPECT_FALSE(engine::Position::fromFen("4k3/8/8/8/8/8/8/8 w").has_value());
}

}  // namespace
