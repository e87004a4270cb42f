#include "rules/check_test.h"

#include "rules/offsets.h"

namespace kl {

namespace {

// The attacks of the opponent's pieces on the tested side. With a list it records every
// square a piece attacks; without one it stops at the first hit of the tested square.
class AttackWalk {
  public:
    AttackWalk(const BoardModel& board, Side tested, int testedRow, int testedColumn,
               SquareList* out)
        : tested_(board.grid(tested)),
          attacking_(board.grid(opponent(tested))),
          testedRow_(testedRow),
          testedColumn_(testedColumn),
          pawnForward_(pawnForward(opponent(tested))),
          out_(out) {}

    bool hit() const { return hit_; }

    void attacksOf(const Piece& piece) {
        const int r = piece.record.CurrentRow;
        const int c = piece.record.CurrentColumn;
        switch (piece.kind()) {
            case PieceKind::Pawn:
                pawn(r, c);
                break;
            case PieceKind::Rook:
                lines(r, c, kRookRange);
                break;
            case PieceKind::Bishop:
                lines(r, c, kBishopRange);
                break;
            case PieceKind::Queen:
                lines(r, c, kQueenRange);
                break;
            case PieceKind::Knight:
                steps(knightTargets(r, c));
                break;
            case PieceKind::King:
                steps(kingTargets(r, c));
                break;
            case PieceKind::None:
                break;
        }
    }

  private:
    bool isTested(int r, int c) const { return r == testedRow_ && c == testedColumn_; }
    bool done() const { return hit_ && out_ == nullptr; }

    void record(int r, int c) {
        if (out_ != nullptr) {
            out_->push(r, c);
        }
        hit_ = hit_ || isTested(r, c);
    }

    // A pawn attacks only squares on which a piece of the tested side stands.
    void pawn(int r, int c) {
        const int ar = r + pawnForward_;
        for (int ac : {c - 1, c + 1}) {
            if (onBoard(ar, ac) && tested_[ar][ac] && !attacking_[ar][ac]) {
                record(ar, ac);
            }
        }
    }

    // Lines run on through the tested square, so the squares behind the king count as
    // attacked too; a piece of the tested side ends a line and is itself attacked.
    void lines(int r, int c, LineRange range) {
        const std::array<SquareRun, 8>& all = linesFrom(r, c);
        for (int d = range.first; d < range.last && !done(); ++d) {
            const SquareRun& line = all[d];
            for (int k = 0; k < line.length; ++k) {
                const int lr = line.row[k];
                const int lc = line.column[k];
                if (isTested(lr, lc) || (!tested_[lr][lc] && !attacking_[lr][lc])) {
                    record(lr, lc);
                    continue;
                }
                if (tested_[lr][lc]) {
                    record(lr, lc);
                }
                break;
            }
        }
    }

    // Knights and kings reach every square of their table not held by their own side.
    void steps(const SquareRun& targets) {
        for (int k = 0; k < targets.length; ++k) {
            const int sr = targets.row[k];
            const int sc = targets.column[k];
            if (!attacking_[sr][sc]) {
                record(sr, sc);
            }
        }
    }

    const Grid& tested_;
    const Grid& attacking_;
    const int testedRow_;
    const int testedColumn_;
    const int pawnForward_;
    SquareList* out_;
    bool hit_ = false;
};

// A piece of the attacking side takes part while its image is enabled and its square is set
// in its grid (a trial capture clears it there).
bool takesPart(const BoardModel& board, Side attacking, const Piece& piece) {
    const int r = piece.record.CurrentRow;
    const int c = piece.record.CurrentColumn;
    return piece.imageEnabled && board.occupied(attacking, r, c);
}

}  // namespace

bool isSquareAttacked(const BoardModel& board, Side side, int row, int column) {
    if (!onBoard(row, column)) {
        return false;
    }
    const Side attacking = opponent(side);
    AttackWalk walk(board, side, row, column, nullptr);
    for (const Piece& piece : board.pieces(attacking)) {
        if (takesPart(board, attacking, piece)) {
            walk.attacksOf(piece);
            if (walk.hit()) {
                return true;
            }
        }
    }
    return false;
}

bool isKingAttacked(const BoardModel& board, Side side) {
    for (const Piece& piece : board.pieces(side)) {
        if (piece.imageEnabled && piece.kind() == PieceKind::King) {
            return isSquareAttacked(board, side, piece.record.CurrentRow,
                                    piece.record.CurrentColumn);
        }
    }
    return false;
}

SquareList attackedSquares(const BoardModel& board, Side side, int attackerId, int row,
                           int column) {
    const Side attacking = opponent(side);
    const Piece* piece = board.piece(attacking, attackerId);
    SquareList out;
    if (piece != nullptr && takesPart(board, attacking, *piece)) {
        AttackWalk walk(board, side, row, column, &out);
        walk.attacksOf(*piece);
    }
    return out;
}

}  // namespace kl
