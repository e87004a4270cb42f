/*
 * Finds the legal moves of the side to move, either into a list or only until the first one turns
 * up. The constructor works out once what the whole run shares: occupancy, allowed targets,
 * whether the side is in check, and which pieces shield the king. Pawns, knights, bishops, rooks
 * and queens then pass their target sets to emit(), which tries out a move only where it could
 * leave the king attacked; the king's own steps are tested in run(). The perft count makes and
 * unmakes these moves on the caller's position and leaves it as it was.
 */
#include "rules/engine/move_generator.h"

namespace kl::engine {

namespace {

// Generates into a list, testing each candidate only where it might expose the king: when
// the side is in check, for king moves, and for pieces on a line from their king.
class Generator {
  public:
    Generator(const Position& p, MoveList* out, bool stopAtFirst)
        : p_(p), out_(out), stopAtFirst_(stopAtFirst) {
        us_ = p.toMove();
        them_ = us_ ^ 1;
        occupied_ = p.occupied();
        king_ = p.king(us_);
        const Square theirKing = p.king(them_);
        // Pawn steps do not use this mask; they need an empty square, which rules out both kings
        // as well.
        targets_ = ~p.pieces(us_) & ~(theirKing == kNoSquare ? 0 : bit(theirKing));
        inCheck_ = king_ != kNoSquare && p.attackedBy(king_, them_, occupied_);
        if (king_ != kNoSquare) {
            // The first own piece met on each line from the king, whether or not an enemy slider
            // stands behind it. This takes in more than the truly pinned pieces, which costs a few
            // extra tests but misses none.
            exposed_ =
                (rookAttacks(king_, occupied_) | bishopAttacks(king_, occupied_)) & p.pieces(us_);
        }
    }

    bool found() const { return found_; }

    void run(bool capturesOnly) {
        const Bitboard enemies = p_.pieces(them_) & targets_;
        const Bitboard aim = capturesOnly ? enemies : targets_;
        pawns(capturesOnly, enemies);
        for (Bitboard b = p_.pieces(us_, kKnight); b != 0 && !done();) {
            const Square s = popLowest(b);
            emit(s, kKnightAttacks[s] & aim);
        }
        for (Bitboard b = p_.pieces(us_, kBishop); b != 0 && !done();) {
            const Square s = popLowest(b);
            emit(s, bishopAttacks(s, occupied_) & aim);
        }
        for (Bitboard b = p_.pieces(us_, kRook); b != 0 && !done();) {
            const Square s = popLowest(b);
            emit(s, rookAttacks(s, occupied_) & aim);
        }
        for (Bitboard b = p_.pieces(us_, kQueen); b != 0 && !done();) {
            const Square s = popLowest(b);
            emit(s, (rookAttacks(s, occupied_) | bishopAttacks(s, occupied_)) & aim);
        }
        if (king_ != kNoSquare && !done()) {
            for (Bitboard b = kKingAttacks[king_] & aim; b != 0 && !done();) {
                const Square to = popLowest(b);
                // The king leaves its square before the test; otherwise it would hide the squares
                // behind it from a rook or queen checking along that line.
                const Bitboard occ = (occupied_ & ~bit(king_)) | bit(to);
                if (!p_.attackedBy(to, them_, occ, ~bit(to))) {
                    add(PackedMove::of(king_, to));
                }
            }
        }
    }

  private:
    bool done() const { return stopAtFirst_ && found_; }

    void pawns(bool capturesOnly, Bitboard enemies) {
        const int forward = us_ == 0 ? -8 : 8;
        const Bitboard farRow = us_ == 0 ? Bitboard{0xFF} : Bitboard{0xFF} << 56;
        for (Bitboard b = p_.pieces(us_, kPawn); b != 0 && !done();) {
            const Square s = popLowest(b);
            emit(s, kPawnAttacks[us_][s] & enemies);
            // A pawn on the far row must stop here, because the step below would give a square
            // outside 0..63.
            if (capturesOnly || (bit(s) & farRow) != 0) {
                continue;
            }
            const Square one = s + forward;
            if ((occupied_ & bit(one)) != 0) {
                continue;
            }
            emit(s, bit(one));
            // An unmoved pawn may stand one step from the far row; without the second test its
            // double step would leave the board. From e2, square 52, the steps go to 44 and 36.
            if ((p_.unmovedPawns() & bit(s)) != 0 && (bit(one) & farRow) == 0) {
                const Square two = one + forward;
                if ((occupied_ & bit(two)) == 0) {
                    emit(s, bit(two));
                }
            }
        }
    }

    void emit(Square from, Bitboard to) {
        // Without a king both parts are false, so safe() never runs with kNoSquare.
        const bool test = inCheck_ || (exposed_ & bit(from)) != 0;
        while (to != 0 && !done()) {
            const Square t = popLowest(to);
            if (!test || safe(from, t)) {
                add(PackedMove::of(from, t));
            }
        }
    }

    // Is the own king attacked after a move of a piece other than the king?
    bool safe(Square from, Square to) const {
        // A captured piece still stands in the position's bitboards, so the mask leaves it out;
        // taking the checking piece then counts as an answer to the check.
        const Bitboard occ = (occupied_ & ~bit(from)) | bit(to);
        return !p_.attackedBy(king_, them_, occ, ~bit(to));
    }

    void add(PackedMove move) {
        found_ = true;
        if (out_ != nullptr) {
            out_->push(move);
        }
    }

    const Position& p_;
    MoveList* out_;
    const bool stopAtFirst_;
    Colour us_ = 0;
    Colour them_ = 1;
    Bitboard occupied_ = 0;
    Bitboard targets_ = 0;
    Bitboard exposed_ = 0;
    Square king_ = kNoSquare;
    bool inCheck_ = false;
    bool found_ = false;
};

}  // namespace

void generateMoves(const Position& position, MoveList& out, MoveSet set) {
    Generator generator(position, &out, false);
    generator.run(set == MoveSet::Captures);
}

bool hasLegalMove(const Position& position) {
    Generator generator(position, nullptr, true);
    generator.run(false);
    return generator.found();
}

std::uint64_t perft(Position& position, int depth) {
    if (depth <= 0) {
        return 1;
    }
    MoveList moves;
    generateMoves(position, moves);
    // The last ply is counted without making its moves: 20 legal moves give 20 at once.
    if (depth == 1) {
        return moves.size();
    }
    std::uint64_t nodes = 0;
    for (const PackedMove move : moves) {
        Undo undo;
        position.make(move, undo);
        nodes += perft(position, depth - 1);
        position.unmake(move, undo);
    }
    return nodes;
}

}  // namespace kl::engine
