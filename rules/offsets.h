#pragma once
// Direction and jump tables shared by the check test and move generation. The order of
// each table is the order in which squares are visited; the per-square tables below keep
// that order and leave out the squares off the board.

#include <array>
#include <cstdint>

#include "rules/board_model.h"

namespace kl {

struct Offset {
    int dr;  // added to the row
    int dc;  // added to the column
};

// The four rook lines, then the four bishop lines.
inline constexpr Offset kQueenLines[] = {{1, 0}, {-1, 0}, {0, 1},   {0, -1},
                                         {1, 1}, {1, -1}, {-1, -1}, {-1, 1}};
inline constexpr Offset kKnightJumps[] = {{-2, -1}, {-2, 1}, {-1, 2},  {1, 2},
                                          {2, -1},  {2, 1},  {-1, -2}, {1, -2}};
inline constexpr Offset kKingSteps[] = {{-1, 0},  {0, 1},  {1, 0}, {0, -1},
                                        {-1, -1}, {-1, 1}, {1, 1}, {1, -1}};

// Side 1's pawns move towards row 1, side 2's towards row 8.
constexpr int pawnForward(Side side) {
    return side == Side::One ? -1 : 1;
}

// Squares reached from one square, in visiting order.
struct SquareRun {
    std::uint8_t length = 0;
    std::array<std::uint8_t, 8> row{};
    std::array<std::uint8_t, 8> column{};
};

namespace geometry {

constexpr int index(int row, int column) {
    return (row - 1) * 8 + (column - 1);
}

template <std::size_t N>
constexpr std::array<SquareRun, 64> stepTable(const Offset (&offsets)[N]) {
    std::array<SquareRun, 64> table{};
    for (int r = 1; r <= 8; ++r) {
        for (int c = 1; c <= 8; ++c) {
            SquareRun& run = table[index(r, c)];
            for (const Offset& d : offsets) {
                if (onBoard(r + d.dr, c + d.dc)) {
                    run.row[run.length] = static_cast<std::uint8_t>(r + d.dr);
                    run.column[run.length] = static_cast<std::uint8_t>(c + d.dc);
                    ++run.length;
                }
            }
        }
    }
    return table;
}

constexpr std::array<std::array<SquareRun, 8>, 64> lineTable() {
    std::array<std::array<SquareRun, 8>, 64> table{};
    for (int r = 1; r <= 8; ++r) {
        for (int c = 1; c <= 8; ++c) {
            for (int d = 0; d < 8; ++d) {
                SquareRun& run = table[index(r, c)][d];
                const Offset o = kQueenLines[d];
                for (int lr = r + o.dr, lc = c + o.dc; onBoard(lr, lc); lr += o.dr, lc += o.dc) {
                    run.row[run.length] = static_cast<std::uint8_t>(lr);
                    run.column[run.length] = static_cast<std::uint8_t>(lc);
                    ++run.length;
                }
            }
        }
    }
    return table;
}

}  // namespace geometry

inline constexpr std::array<SquareRun, 64> kKnightTargets = geometry::stepTable(kKnightJumps);
inline constexpr std::array<SquareRun, 64> kKingTargets = geometry::stepTable(kKingSteps);
// kLines[square][d]: the squares of line d of kQueenLines from the square, nearest first.
inline constexpr std::array<std::array<SquareRun, 8>, 64> kLines = geometry::lineTable();

// Which lines of kLines each kind walks.
struct LineRange {
    int first;
    int last;  // one past
};
inline constexpr LineRange kRookRange{0, 4};
inline constexpr LineRange kBishopRange{4, 8};
inline constexpr LineRange kQueenRange{0, 8};

inline const SquareRun& knightTargets(int row, int column) {
    return kKnightTargets[geometry::index(row, column)];
}
inline const SquareRun& kingTargets(int row, int column) {
    return kKingTargets[geometry::index(row, column)];
}
inline const std::array<SquareRun, 8>& linesFrom(int row, int column) {
    return kLines[geometry::index(row, column)];
}

}  // namespace kl
