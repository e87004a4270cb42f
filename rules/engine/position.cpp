/*
 * Keeps one position in several views that must agree: a cell table, bitboards by colour and by
 * kind, king squares, and a key changed by XOR. Setting up from a board model checks the model
 * first and then computes the key from scratch. After that, make() and unmake() go through put()
 * and remove(), which update the views together, while an Undo holds what cannot be worked out
 * backwards. Undos must be used in reverse order of the moves.
 */
#include "rules/engine/position.h"

#include "rules/engine/zobrist.h"
#include "rules/fen.h"

namespace kl::engine {

namespace {

using zobrist::kKeys;

Kind kindOf(PieceKind kind) {
    switch (kind) {
        case PieceKind::Pawn:
            return kPawn;
        case PieceKind::Knight:
            return kKnight;
        case PieceKind::Bishop:
            return kBishop;
        case PieceKind::Rook:
            return kRook;
        case PieceKind::Queen:
            return kQueen;
        case PieceKind::King:
            return kKing;
        case PieceKind::None:
            break;
    }
    // Reached for None, and for a value outside the enumeration; fromBoard() turns it into an
    // error.
    return kEmpty;
}

// XOR is its own inverse, so the same call adds a pawn's right to the key or takes it out.
void toggleUnmoved(std::uint64_t& key, Bitboard changed) {
    while (changed != 0) {
        key ^= kKeys.unmovedPawn[popLowest(changed)];
    }
}

}  // namespace

// The square must be empty, or the old piece's bits would stay in the bitboards. The kind fills
// the low three bits and the colour the fourth: a queen of side 2 is 5 | 8 = 13.
void Position::put(Square s, Colour c, Kind k) {
    cells_[s] = static_cast<std::uint8_t>(k | (c << 3));
    byColour_[c] |= bit(s);
    byKind_[k] |= bit(s);
    key_ ^= kKeys.piece[c][k][s];
    if (k == kKing) {
        kings_[c] = s;
    }
}

// Colour and kind are read before the cell is cleared. The king square is left as it is, since a
// moving king is put down again at once and put() overwrites it.
void Position::remove(Square s) {
    const Colour c = colourAt(s);
    const Kind k = kindAt(s);
    cells_[s] = 0;
    byColour_[c] &= ~bit(s);
    byKind_[k] &= ~bit(s);
    key_ ^= kKeys.piece[c][k][s];
}

// Must use the same terms as the step-by-step updates in make(), or equal positions would get
// different keys.
std::uint64_t Position::computeKey() const {
    std::uint64_t key = toMove_ == 1 ? kKeys.sideTwo : 0;
    for (Square s = 0; s < 64; ++s) {
        if (!isEmpty(s)) {
            key ^= kKeys.piece[colourAt(s)][kindAt(s)][s];
        }
    }
    toggleUnmoved(key, unmovedPawns_);
    return key;
}

Position Position::start() {
    return fromBoard(standardBoard(), Side::One).value();
}

std::expected<Position, std::string> Position::fromBoard(const BoardModel& board, Side toMove) {
    Position p;
    for (Side side : {Side::One, Side::Two}) {
        const Colour c = colourOf(side);
        for (const Piece& piece : board.pieces(side)) {
            if (!piece.imageEnabled) {
                continue;
            }
            const int row = piece.record.CurrentRow;
            const int column = piece.record.CurrentColumn;
            if (!onBoard(row, column)) {
                return std::unexpected("a piece on the board stands off it");
            }
            const Kind kind = kindOf(piece.kind());
            if (kind == kEmpty) {
                return std::unexpected("a piece of no known kind: " + piece.record.Tag.str());
            }
            const Square s = squareAt(row, column);
            if (!p.isEmpty(s)) {
                return std::unexpected("two pieces on " + squareText(s));
            }
            // Tested before put(), which would overwrite the first king's square.
            if (kind == kKing && p.kings_[c] != kNoSquare) {
                return std::unexpected("more than one king of a side");
            }
            p.put(s, c, kind);
            if (kind == kPawn && piece.record.isFirstMove) {
                p.unmovedPawns_ |= bit(s);
            }
        }
    }
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            const Square s = squareAt(row, column);
            if (board.pieces1Positions[row][column] != ((p.byColour_[0] & bit(s)) != 0) ||
                board.pieces2Positions[row][column] != ((p.byColour_[1] & bit(s)) != 0)) {
                return std::unexpected("the grids do not match the pieces at " + squareText(s));
            }
        }
    }
    p.toMove_ = colourOf(toMove);
    // Replaces the key built up by put(), which lacks the unmoved pawns and the side to move.
    p.key_ = p.computeKey();
    return p;
}

std::expected<Position, std::string> Position::fromFen(std::string_view fen) {
    auto parsed = parseFen(fen);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    return fromBoard(parsed->board, parsed->toMove);
}

bool Position::attackedBy(Square s, Colour by, Bitboard occupied, Bitboard byMask) const {
    const Bitboard own = byColour_[by] & byMask;
    // Looks outwards from s: a pawn of `by` attacks s exactly from the squares that a pawn of the
    // other side standing on s would attack.
    if ((kPawnAttacks[by ^ 1][s] & own & byKind_[kPawn]) != 0 ||
        (kKnightAttacks[s] & own & byKind_[kKnight]) != 0 ||
        (kKingAttacks[s] & own & byKind_[kKing]) != 0) {
        return true;
    }
    // Sliders are looked up with the caller's occupancy and mask, so a move can be tested without
    // making it.
    const Bitboard diagonal = own & (byKind_[kBishop] | byKind_[kQueen]);
    if (diagonal != 0 && (bishopAttacks(s, occupied) & diagonal) != 0) {
        return true;
    }
    const Bitboard straight = own & (byKind_[kRook] | byKind_[kQueen]);
    return straight != 0 && (rookAttacks(s, occupied) & straight) != 0;
}

bool Position::inCheck() const {
    const Square k = kings_[toMove_];
    return k != kNoSquare && attackedBy(k, toMove_ ^ 1, occupied());
}

void Position::make(PackedMove move, Undo& undo) {
    const Square from = move.from();
    const Square to = move.to();
    undo.captured = cells_[to];
    undo.unmovedPawns = unmovedPawns_;
    undo.key = key_;
    const Colour c = toMove_;
    const Kind k = kindAt(from);
    // The captured piece goes first, because put() needs an empty target.
    if (undo.captured != 0) {
        remove(to);
    }
    remove(from);
    put(to, c, k);
    // Covers both the pawn that moves and an unmoved pawn captured on its first square; a right
    // left behind would stay in the key and the bitboard.
    const Bitboard touched = unmovedPawns_ & (bit(from) | bit(to));
    if (touched != 0) {
        unmovedPawns_ &= ~touched;
        toggleUnmoved(key_, touched);
    }
    toMove_ ^= 1;
    key_ ^= kKeys.sideTwo;
}

void Position::unmake(PackedMove move, const Undo& undo) {
    const Square from = move.from();
    const Square to = move.to();
    // The turn goes back first, so that toMove_ is the mover's colour in put().
    toMove_ ^= 1;
    const Kind k = kindAt(to);
    remove(to);
    put(from, toMove_, k);
    if (undo.captured != 0) {
        // A cell of 13 splits into colour 1 and kind 5, the queen of side 2.
        put(to, undo.captured >> 3, static_cast<Kind>(undo.captured & 7));
    }
    unmovedPawns_ = undo.unmovedPawns;
    // Restored last, since the put() and remove() calls above have changed the key.
    key_ = undo.key;
}

// Saves only the key, so this Undo fits unmakeNull() and not unmake(), which would also copy back
// an empty set of unmoved pawns.
void Position::makeNull(Undo& undo) {
    undo.key = key_;
    toMove_ ^= 1;
    key_ ^= kKeys.sideTwo;
}

void Position::unmakeNull(const Undo& undo) {
    toMove_ ^= 1;
    key_ = undo.key;
}

std::string Position::fen() const {
    // Indexed by Kind, with a blank for kEmpty.
    static constexpr char kLetters[] = " pnbrqk";
    std::string out;
    // Row 1 is the eighth rank, so the rows come out in FEN order. Which pawns are still unmoved
    // is not written.
    for (int row = 1; row <= 8; ++row) {
        int gap = 0;
        for (int column = 1; column <= 8; ++column) {
            const Square s = squareAt(row, column);
            if (isEmpty(s)) {
                ++gap;
                continue;
            }
            if (gap > 0) {
                out += static_cast<char>('0' + gap);
                gap = 0;
            }
            const char letter = kLetters[kindAt(s)];
            out += colourAt(s) == 0 ? static_cast<char>(letter - 'a' + 'A') : letter;
        }
        if (gap > 0) {
            out += static_cast<char>('0' + gap);
        }
        if (row < 8) {
            out += '/';
        }
    }
    out += toMove_ == 0 ? " w - - 0 1" : " b - - 0 1";
    return out;
}

std::string squareText(Square s) {
    // Rows count down the board: row 7, column 5 gives 'e' and '0' + 2, so "e2".
    return {static_cast<char>('a' + columnOf(s) - 1), static_cast<char>('0' + 9 - rowOf(s))};
}

std::string moveText(PackedMove move) {
    if (move.isNone()) {
        return "0000";
    }
    return squareText(move.from()) + squareText(move.to());
}

}  // namespace kl::engine
