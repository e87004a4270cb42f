#include "rules/check_test.h"

#include <cstdint>

#include "rules/offsets.h"

namespace kl {

namespace {

class AttackWalk {
  public:
    AttackWalk(const BoardModel& board, Side tested, int testedRow, int testedColumn)
        : tested_(board.grid(tested)),
          attacking_(board.grid(opponent(tested))),
          testedPieces_(board.pieces(tested)),
          testedRow_(testedRow),
          testedColumn_(testedColumn),
          pawnForward_(pawnForward(opponent(tested))) {}

    bool hit() const { return hit_; }

    void attacksOf(const Piece& piece, SquareList& out) {
        const int r = piece.record.CurrentRow;
        const int c = piece.record.CurrentColumn;
        switch (piece.kind()) {
            case PieceKind::Pawn:
                pawn(r, c, out);
                break;
            case PieceKind::Rook:
                lines(r, c, kRookRange, out);
                break;
            case PieceKind::Bishop:
                lines(r, c, kBishopRange, out);
                break;
            case PieceKind::Queen:
                lines(r, c, kQueenRange, out);
                break;
            case PieceKind::Knight:
                knight(r, c, out);
                break;
            case PieceKind::King:
                king(r, c, out);
                break;
            case PieceKind::None:
                break;
        }
    }

  private:
    bool isTested(int r, int c) const { return r == testedRow_ && c == testedColumn_; }

    void record(int r, int c, SquareList& out) {
        out.push(r, c);
        hit_ = hit_ || isTested(r, c);
    }

    // A pawn attacks only squares on which a piece of the tested side stands.
    void pawn(int r, int c, SquareList& out) {
        const int ar = r + pawnForward_;
        for (int ac : {c - 1, c + 1}) {
            if (onBoard(ar, ac) && tested_[ar][ac] && !attacking_[ar][ac]) {
                record(ar, ac, out);
            }
        }
    }

    // Lines run on through the tested square, so the squares behind the king count as
    // attacked too; a piece of the tested side ends a line and is itself attacked.
    void lines(int r, int c, LineRange range, SquareList& out) {
        const std::array<SquareRun, 8>& all = linesFrom(r, c);
        for (int d = range.first; d < range.last; ++d) {
            const SquareRun& line = all[d];
            for (int k = 0; k < line.length; ++k) {
                const int lr = line.row[k];
                const int lc = line.column[k];
                if (isTested(lr, lc) || (!tested_[lr][lc] && !attacking_[lr][lc])) {
                    record(lr, lc, out);
                    continue;
                }
                if (tested_[lr][lc]) {
                    record(lr, lc, out);
                }
                break;
            }
        }
    }

    void knight(int r, int c, SquareList& out) {
        const SquareRun& jumps = knightTargets(r, c);
        for (int k = 0; k < jumps.length; ++k) {
            const int jr = jumps.row[k];
            const int jc = jumps.column[k];
            if (!attacking_[jr][jc]) {
                record(jr, jc, out);
            }
        }
    }

    // The king's recorded list leaves out the squares that the tested side's own lists
    // name. Whether it attacks the tested square does not depend on those lists: they may
    // be left over from an earlier call, and two kings must never stand side by side.
    void king(int r, int c, SquareList& out) {
        const std::uint64_t attacked = attackedGrid();
        const SquareRun& steps = kingTargets(r, c);
        for (int k = 0; k < steps.length; ++k) {
            const int sr = steps.row[k];
            const int sc = steps.column[k];
            if (attacking_[sr][sc]) {
                continue;
            }
            hit_ = hit_ || isTested(sr, sc);
            if ((attacked & bit(sr, sc)) == 0) {
                out.push(sr, sc);
            }
        }
    }

    static std::uint64_t bit(int r, int c) { return std::uint64_t{1} << ((r - 1) * 8 + c - 1); }

    std::uint64_t attackedGrid() {
        if (!attackedBuilt_) {
            for (const Piece& piece : testedPieces_) {
                if (!piece.imageEnabled) {
                    continue;
                }
                for (const SquareCode& square : piece.record.possibleMoves) {
                    if (onBoard(square.row(), square.column())) {
                        attacked_ |= bit(square.row(), square.column());
                    }
                }
            }
            attackedBuilt_ = true;
        }
        return attacked_;
    }

    const Grid& tested_;
    const Grid& attacking_;
    const std::vector<Piece>& testedPieces_;
    const int testedRow_;
    const int testedColumn_;
    const int pawnForward_;
    bool hit_ = false;
    bool attackedBuilt_ = false;
    std::uint64_t attacked_ = 0;
};

}  // namespace

bool isStillInCheck(BoardModel& board, Side tested, bool isTheKingChecking, int krow, int kcolumn) {
    int testedRow = 0;
    int testedColumn = 0;
    if (isTheKingChecking) {
        testedRow = krow;
        testedColumn = kcolumn;
    } else {
        for (const Piece& piece : board.pieces(tested)) {
            if (piece.imageEnabled && piece.kind() == PieceKind::King) {
                testedRow = piece.record.CurrentRow;
                testedColumn = piece.record.CurrentColumn;
                break;
            }
        }
    }

    const Side attacking = opponent(tested);
    const Grid& attackingGrid = board.grid(attacking);
    AttackWalk walk(board, tested, testedRow, testedColumn);
    for (Piece& piece : board.pieces(attacking)) {
        const int r = piece.record.CurrentRow;
        const int c = piece.record.CurrentColumn;
        if (!piece.imageEnabled || !onBoard(r, c) || !attackingGrid[r][c]) {
            continue;
        }
        piece.record.possibleMoves.clear();
        walk.attacksOf(piece, piece.record.possibleMoves);
    }
    return walk.hit();
}

}  // namespace kl
