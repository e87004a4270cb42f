/*
 * Scores a position by summing material and square bonuses for both sides and counting a phase
 * from the pieces left. The kings come after that loop because the finished phase sets the mix of
 * their two tables. Terms are kept as side 1 minus side 2 up to the return, where the sign turns
 * for side 2 to move, so any new term must be added in that same sense.
 */
#include "rules/engine/evaluation.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace kl::engine {

namespace {

using Table = std::array<int, 64>;

// Written for side 1 (White): the first line is row 1 (rank 8), where its pawns end.
constexpr Table kPawnSquares = {
    -40, -40, -40, -40, -40, -40, -40, -40,  //
    15,  20,  20,  25,  25,  20,  20,  15,   //
    10,  10,  20,  30,  30,  20,  10,  10,   //
    5,   5,   10,  25,  25,  10,  5,   5,    //
    0,   0,   0,   20,  20,  0,   0,   0,    //
    5,   -5,  -10, 0,   0,   -10, -5,  5,    //
    5,   10,  10,  -20, -20, 10,  10,  5,    //
    0,   0,   0,   0,   0,   0,   0,   0,
};
// Pulls knights off the rim: a corner costs 50 and a centre square earns 20, a swing of 70
// centipawns.
constexpr Table kKnightSquares = {
    -50, -40, -30, -30, -30, -30, -40, -50,  //
    -40, -20, 0,   0,   0,   0,   -20, -40,  //
    -30, 0,   10,  15,  15,  10,  0,   -30,  //
    -30, 5,   15,  20,  20,  15,  5,   -30,  //
    -30, 0,   15,  20,  20,  15,  0,   -30,  //
    -30, 5,   10,  15,  15,  10,  5,   -30,  //
    -40, -20, 0,   5,   5,   0,   -20, -40,  //
    -50, -40, -30, -30, -30, -30, -40, -50,
};
constexpr Table kBishopSquares = {
    -20, -10, -10, -10, -10, -10, -10, -20,  //
    -10, 0,   0,   0,   0,   0,   0,   -10,  //
    -10, 0,   5,   10,  10,  5,   0,   -10,  //
    -10, 5,   5,   10,  10,  5,   5,   -10,  //
    -10, 0,   10,  10,  10,  10,  0,   -10,  //
    -10, 10,  10,  10,  10,  10,  10,  -10,  //
    -10, 5,   0,   0,   0,   0,   5,   -10,  //
    -20, -10, -10, -10, -10, -10, -10, -20,
};
// The second line is row 2, where side 2's pawns start, so a side 1 rook gains by reaching it.
constexpr Table kRookSquares = {
    0,  0,  0,  0,  0,  0,  0,  0,   //
    5,  10, 10, 10, 10, 10, 10, 5,   //
    -5, 0,  0,  0,  0,  0,  0,  -5,  //
    -5, 0,  0,  0,  0,  0,  0,  -5,  //
    -5, 0,  0,  0,  0,  0,  0,  -5,  //
    -5, 0,  0,  0,  0,  0,  0,  -5,  //
    -5, 0,  0,  0,  0,  0,  0,  -5,  //
    0,  0,  0,  5,  5,  0,  0,  0,
};
// Not the same left and right: row 5 gives 0 in column 1 but -5 in column 8. Mirroring the columns
// would change scores.
constexpr Table kQueenSquares = {
    -20, -10, -10, -5, -5, -10, -10, -20,  //
    -10, 0,   0,   0,  0,  0,   0,   -10,  //
    -10, 0,   5,   5,  5,  5,   0,   -10,  //
    -5,  0,   5,   5,  5,  5,   0,   -5,   //
    0,   0,   5,   5,  5,  5,   0,   -5,   //
    -10, 5,   5,   5,  5,  5,   0,   -10,  //
    -10, 0,   5,   0,  0,  0,   0,   -10,  //
    -20, -10, -10, -5, -5, -10, -10, -20,
};
// With much material left the king is drawn to the corners of its own back rows and kept out of
// the middle.
constexpr Table kKingMiddleSquares = {
    -30, -40, -40, -50, -50, -40, -40, -30,  //
    -30, -40, -40, -50, -50, -40, -40, -30,  //
    -30, -40, -40, -50, -50, -40, -40, -30,  //
    -30, -40, -40, -50, -50, -40, -40, -30,  //
    -20, -30, -30, -40, -40, -30, -30, -20,  //
    -10, -20, -20, -20, -20, -20, -20, -10,  //
    20,  20,  0,   0,   0,   0,   20,  20,   //
    20,  30,  10,  0,   0,   10,  30,  20,
};
// With little material left the aim reverses, and the centre squares are worth most, up to 40.
constexpr Table kKingEndSquares = {
    -50, -40, -30, -20, -20, -30, -40, -50,  //
    -30, -20, -10, 0,   0,   -10, -20, -30,  //
    -30, -10, 20,  30,  30,  20,  -10, -30,  //
    -30, -10, 30,  40,  40,  30,  -10, -30,  //
    -30, -10, 30,  40,  40,  30,  -10, -30,  //
    -30, -10, 20,  30,  30,  20,  -10, -30,  //
    -30, -30, 0,   0,   0,   0,   -30, -30,  //
    -50, -30, -30, -30, -30, -30, -30, -50,
};

// Indexed by kind, so the order must follow the Kind values, as must the phase weights. The null
// entries are not read, because the loop in evaluate runs from kPawn to kQueen.
constexpr const Table* kTables[kKindCount] = {nullptr,         &kPawnSquares, &kKnightSquares,
                                              &kBishopSquares, &kRookSquares, &kQueenSquares,
                                              nullptr};
// The usual set gives each side 2 knights, 2 bishops, 2 rooks and a queen: 2 + 2 + 4 + 4 = 12, so
// both sides together make the full phase of 24.
constexpr int kPhaseWeights[kKindCount] = {0, 0, 1, 1, 2, 4, 0};
constexpr int kFullPhase = 24;

// Side 2's squares are side 1's seen from the other end: row r becomes row 9 - r.
constexpr Square viewed(Square s, Colour c) {
    // XOR with 56 flips the three row bits and keeps the column: 52 (row 7, column 5) becomes 12
    // (row 2, column 5).
    return c == 0 ? s : s ^ 56;
}

int centreDistance(Square s) {
    const int r = rowOf(s);
    const int c = columnOf(s);
    // The centre lies at 4.5, so the distances are doubled to stay in whole numbers. Rows and
    // columns 4 and 5 give 1 / 2 = 0, the edge gives 7 / 2 = 3.
    return std::max(std::abs(2 * r - 9), std::abs(2 * c - 9)) / 2;
}

// The number of king steps between the squares on an empty board, since a diagonal step covers a
// row and a column at once.
int kingDistance(Square a, Square b) {
    return std::max(std::abs(rowOf(a) - rowOf(b)), std::abs(columnOf(a) - columnOf(b)));
}

}  // namespace

int evaluate(const Position& position) {
    std::array<int, 2> material{};
    std::array<int, 2> placement{};
    int phase = 0;
    for (Colour c = 0; c < 2; ++c) {
        for (int k = kPawn; k <= kQueen; ++k) {
            // The loop has no step of its own: popLowest takes bits from the local copy until it
            // is empty.
            for (Bitboard b = position.pieces(c, static_cast<Kind>(k)); b != 0;) {
                const Square s = popLowest(b);
                material[c] += kPieceValues[k];
                placement[c] += (*kTables[k])[viewed(s, c)];
                phase += kPhaseWeights[k];
            }
        }
    }
    // Extra pieces could lift the phase above 24, which would give the endgame table a negative
    // weight below.
    phase = std::min(phase, kFullPhase);
    std::array<int, 2> king{};
    for (Colour c = 0; c < 2; ++c) {
        const Square k = position.king(c);
        // A side may have no king; its term then stays 0, and the tables are not indexed with 64.
        if (k != kNoSquare) {
            // At phase 12 a side 1 king on row 8, column 5 gets (0 * 12 + -30 * 12) / 24 = -15.
            king[c] = (kKingMiddleSquares[viewed(k, c)] * phase +
                       kKingEndSquares[viewed(k, c)] * (kFullPhase - phase)) /
                      kFullPhase;
        }
    }
    int score = material[0] - material[1] + placement[0] - placement[1] + king[0] - king[1];

    // A clear material lead late in the game: drive the weaker king out of the centre.
    const int lead = material[0] - material[1];
    // The lead counts material alone, and three pawns are enough. Phase 12 is half of the full
    // set.
    if (std::abs(lead) >= 300 && phase <= 12) {
        const Colour strong = lead > 0 ? 0 : 1;
        const Square weakKing = position.king(strong ^ 1);
        const Square strongKing = position.king(strong);
        if (weakKing != kNoSquare && strongKing != kNoSquare) {
            // A weaker king in the corner with the other king two steps away gives 20 * 3 + 8 * 5
            // = 100. The push is never negative, as kings are at most 7 steps apart.
            const int push =
                20 * centreDistance(weakKing) + 8 * (7 - kingDistance(weakKing, strongKing));
            score += strong == 0 ? push : -push;
        }
    }
    return position.toMove() == 0 ? score : -score;
}

}  // namespace kl::engine
