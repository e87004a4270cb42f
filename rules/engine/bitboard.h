/*
 * Provides square arithmetic and attack lookups on 64-bit sets. The builders in the inner
 * namespace work in rows and columns and drop what leaves the board, so the lookups at the end
 * need no edge tests. Knight, king and pawn attacks are read straight from a table, while rook and
 * bishop attacks join four rays, each cut by the occupancy the caller passes in.
 */
#pragma once
// Bitboards of the compact position: bit s is square s = (row - 1) * 8 + (column - 1), so
// square 0 is row 1, column 1 (a8) and square 63 is row 8, column 8 (h1). Attack tables are
// computed at compile time; sliding pieces walk rays and stop at the nearest blocker.

#include <array>
#include <bit>
#include <cstdint>

namespace kl::engine {

using Bitboard = std::uint64_t;
using Square = int;  // 0..63
// One past the last square. It must not reach bit(), where a shift by 64 is undefined, nor index a
// 64-entry table.
inline constexpr Square kNoSquare = 64;

constexpr Bitboard bit(Square s) {
    return Bitboard{1} << s;
}
constexpr Square squareAt(int row, int column) {
    return (row - 1) * 8 + (column - 1);
}
constexpr int rowOf(Square s) {
    return s / 8 + 1;
}
constexpr int columnOf(Square s) {
    return s % 8 + 1;
}
// An empty set gives 64, the same value as kNoSquare.
inline Square lowest(Bitboard b) {
    return std::countr_zero(b);
}
// An empty set gives -1 here, not kNoSquare, so the caller must pass at least one bit.
inline Square highest(Bitboard b) {
    return 63 - std::countl_zero(b);
}
inline Square popLowest(Bitboard& b) {
    const Square s = std::countr_zero(b);
    // Subtracting 1 flips the lowest set bit and the zeros below it, so the AND removes just that
    // bit: 1100 becomes 1000, and the square returned is 2.
    b &= b - 1;
    return s;
}

namespace tables {

struct Step {
    int dr;
    int dc;
};

template <std::size_t N>
constexpr std::array<Bitboard, 64> leaper(const Step (&steps)[N]) {
    std::array<Bitboard, 64> out{};
    for (Square s = 0; s < 64; ++s) {
        for (const Step& d : steps) {
            const int r = rowOf(s) + d.dr;
            const int c = columnOf(s) + d.dc;
            // Testing row and column separately stops wrapping round the edge. From square 7 (row
            // 1, column 8) the step {1, 2} leads to column 10 and is dropped; plain addition would
            // give 17, which is row 3, column 2.
            if (r >= 1 && r <= 8 && c >= 1 && c <= 8) {
                out[s] |= bit(squareAt(r, c));
            }
        }
    }
    return out;
}

inline constexpr Step kKnight[] = {{-2, -1}, {-2, 1}, {-1, 2},  {1, 2},
                                   {2, -1},  {2, 1},  {-1, -2}, {1, -2}};
inline constexpr Step kKing[] = {{-1, 0},  {0, 1},  {1, 0}, {0, -1},
                                 {-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
// The eight rays; the first four run towards higher squares, the last four towards lower.
inline constexpr Step kRays[8] = {{0, 1},  {1, 0},  {1, 1},   {1, -1},
                                  {0, -1}, {-1, 0}, {-1, -1}, {-1, 1}};

// The first index is the direction, in the order of the step list above. A ray leaves out its own
// start square and is empty when the first step leaves the board.
constexpr std::array<std::array<Bitboard, 64>, 8> rays() {
    std::array<std::array<Bitboard, 64>, 8> out{};
    for (int d = 0; d < 8; ++d) {
        for (Square s = 0; s < 64; ++s) {
            for (int r = rowOf(s) + kRays[d].dr, c = columnOf(s) + kRays[d].dc;
                 r >= 1 && r <= 8 && c >= 1 && c <= 8; r += kRays[d].dr, c += kRays[d].dc) {
                out[d][s] |= bit(squareAt(r, c));
            }
        }
    }
    return out;
}

// Squares a pawn of each side attacks: side 1 (index 0) towards row 1, side 2 towards row 8.
constexpr std::array<std::array<Bitboard, 64>, 2> pawnAttacks() {
    std::array<std::array<Bitboard, 64>, 2> out{};
    for (Square s = 0; s < 64; ++s) {
        for (int side = 0; side < 2; ++side) {
            const int r = rowOf(s) + (side == 0 ? -1 : 1);
            for (int c : {columnOf(s) - 1, columnOf(s) + 1}) {
                if (r >= 1 && r <= 8 && c >= 1 && c <= 8) {
                    out[side][s] |= bit(squareAt(r, c));
                }
            }
        }
    }
    return out;
}

}  // namespace tables

inline constexpr std::array<Bitboard, 64> kKnightAttacks = tables::leaper(tables::kKnight);
inline constexpr std::array<Bitboard, 64> kKingAttacks = tables::leaper(tables::kKing);
inline constexpr std::array<std::array<Bitboard, 64>, 8> kRays = tables::rays();
inline constexpr std::array<std::array<Bitboard, 64>, 2> kPawnAttacks = tables::pawnAttacks();

template <int Direction>
inline Bitboard rayAttacks(Square s, Bitboard occupied) {
    const Bitboard ray = kRays[Direction][s];
    const Bitboard blockers = ray & occupied;
    if (blockers == 0) {
        return ray;
    }
    // The nearest blocker is the lowest bit on rays towards higher squares and the highest bit on
    // the others. This depends on the order of the ray steps.
    const Square first = Direction < 4 ? lowest(blockers) : highest(blockers);
    return ray ^ kRays[Direction][first];
}

inline Bitboard rookAttacks(Square s, Bitboard occupied) {
    return rayAttacks<0>(s, occupied) | rayAttacks<1>(s, occupied) | rayAttacks<4>(s, occupied) |
           rayAttacks<5>(s, occupied);
}
// Directions 2, 3, 6 and 7 are the diagonals; rooks use the other four.
inline Bitboard bishopAttacks(Square s, Bitboard occupied) {
    return rayAttacks<2>(s, occupied) | rayAttacks<3>(s, occupied) | rayAttacks<6>(s, occupied) |
           rayAttacks<7>(s, occupied);
}

}  // namespace kl::engine
