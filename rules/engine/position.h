#pragma once
// The compact position the engine searches: bitboards of each side and kind, a square-by-
// square table, the pawns that may still make their first double step, the king squares and a
// Zobrist key. Side 1 (White, index 0) moves towards row 1, side 2 (Black, index 1) towards
// row 8. A king is never captured; a side may have no king at all (it is then never in
// check), never more than one.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "rules/board_model.h"
#include "rules/engine/bitboard.h"

namespace kl::engine {

enum Kind : std::uint8_t { kEmpty = 0, kPawn, kKnight, kBishop, kRook, kQueen, kKing };
inline constexpr int kKindCount = 7;

// 0 for side 1, 1 for side 2.
using Colour = int;
constexpr Colour colourOf(Side side) {
    return side == Side::One ? 0 : 1;
}
constexpr Side sideOf(Colour colour) {
    return colour == 0 ? Side::One : Side::Two;
}

// A move as from-square and to-square; the value 0 is "no move" (a8 to a8 is never a move).
struct PackedMove {
    std::uint16_t bits = 0;

    static constexpr PackedMove of(Square from, Square to) {
        return PackedMove{static_cast<std::uint16_t>(from | (to << 6))};
    }
    constexpr Square from() const { return bits & 63; }
    constexpr Square to() const { return bits >> 6; }
    constexpr bool isNone() const { return bits == 0; }
    friend constexpr bool operator==(PackedMove, PackedMove) = default;
};

// What make() changed, for unmake().
struct Undo {
    std::uint8_t captured = 0;  // the cell taken from the target square
    Bitboard unmovedPawns = 0;
    std::uint64_t key = 0;
};

class Position {
  public:
    // The usual start: side 1 on rows 7 and 8, to move.
    static Position start();
    // A board model as the rules keep it: every piece with its image enabled on a board
    // square, no two on one square, the grids matching the pieces, at most one king a side.
    // Pieces whose tag names no kind, and other models, are errors.
    static std::expected<Position, std::string> fromBoard(const BoardModel& board, Side toMove);
    static std::expected<Position, std::string> fromFen(std::string_view fen);

    Colour toMove() const { return toMove_; }
    Kind kindAt(Square s) const { return static_cast<Kind>(cells_[s] & 7); }
    Colour colourAt(Square s) const { return cells_[s] >> 3; }
    bool isEmpty(Square s) const { return cells_[s] == 0; }
    Bitboard pieces(Colour c) const { return byColour_[c]; }
    Bitboard pieces(Colour c, Kind k) const { return byColour_[c] & byKind_[k]; }
    Bitboard occupied() const { return byColour_[0] | byColour_[1]; }
    Bitboard unmovedPawns() const { return unmovedPawns_; }
    Square king(Colour c) const { return kings_[c]; }
    std::uint64_t key() const { return key_; }

    // Is square s attacked by side `by`, with the occupancy `occupied` and the pieces of `by`
    // limited to `byMask`?
    bool attackedBy(Square s, Colour by, Bitboard occupied, Bitboard byMask = ~Bitboard{0}) const;
    // Is the side to move's king attacked?
    bool inCheck() const;

    // The move is taken as legal (from the move generator).
    void make(PackedMove move, Undo& undo);
    void unmake(PackedMove move, const Undo& undo);
    // Passes the turn (for the search's null move); the position is not in check.
    void makeNull(Undo& undo);
    void unmakeNull(const Undo& undo);

    // Placement and side to move in FEN, with "- - 0 1" after them.
    std::string fen() const;

  private:
    void put(Square s, Colour c, Kind k);
    void remove(Square s);
    std::uint64_t computeKey() const;

    std::array<std::uint8_t, 64> cells_{};
    std::array<Bitboard, 2> byColour_{};
    std::array<Bitboard, kKindCount> byKind_{};
    Bitboard unmovedPawns_ = 0;
    std::array<Square, 2> kings_{kNoSquare, kNoSquare};
    Colour toMove_ = 0;
    std::uint64_t key_ = 0;
};

// Square names in chess notation: row 8, column 5 is "e1".
std::string squareText(Square s);
// "e2e4"; "0000" for no move.
std::string moveText(PackedMove move);

}  // namespace kl::engine
