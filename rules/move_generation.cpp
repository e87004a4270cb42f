/*
 * Finds a piece's legal moves by trying its candidates on the board's own grids. generate checks
 * the piece and hands it to a Generator, which picks candidates by kind and passes each to trial;
 * trial sets the grids, asks whether the own king is attacked, restores them and keeps the square
 * if not. legalTargets collects the whole list, while hasAnyLegalMove needs just one target.
 * During a trial the grids do not match the piece records.
 */
#include "rules/move_generation.h"

#include "rules/check_test.h"
#include "rules/offsets.h"

namespace kl {

namespace {

// Works on one piece and holds references to the board's grids, so the board must outlive it. run
// must be given the same piece as the constructor, since r_, c_ and isKing_ were taken from that
// one.
class Generator {
  public:
    Generator(BoardModel& board, Side side, const Piece& piece, bool stopAtFirst)
        : board_(board),
          side_(side),
          own_(board.grid(side)),
          enemy_(board.grid(opponent(side))),
          r_(piece.record.CurrentRow),
          c_(piece.record.CurrentColumn),
          isKing_(piece.kind() == PieceKind::King),
          stopAtFirst_(stopAtFirst) {
        // The enemy king is never a target; without one, (0, 0) matches no square.
        for (const Piece& enemy : board.pieces(opponent(side))) {
            if (enemy.kind() == PieceKind::King) {
                kingRow_ = enemy.record.CurrentRow;
                kingColumn_ = enemy.record.CurrentColumn;
                break;
            }
        }
    }

    void run(const Piece& piece) {
        switch (piece.kind()) {
            case PieceKind::Pawn:
                pawn(piece.record.isFirstMove);
                break;
            case PieceKind::Rook:
                lines(kRookRange);
                break;
            case PieceKind::Bishop:
                lines(kBishopRange);
                break;
            case PieceKind::Queen:
                lines(kQueenRange);
                break;
            case PieceKind::Knight:
                steps(knightTargets(r_, c_));
                break;
            case PieceKind::King:
                steps(kingTargets(r_, c_));
                break;
            case PieceKind::None:
                break;
        }
    }

    const SquareList& targets() const { return targets_; }

  private:
    bool done() const { return stopAtFirst_ && !targets_.empty(); }
    bool isEnemyKing(int r, int c) const { return r == kingRow_ && c == kingColumn_; }
    bool empty(int r, int c) const { return !own_[r][c] && !enemy_[r][c]; }

    void pawn(bool isFirstMove) {
        const int f = pawnForward(side_);
        const int r1 = r_ + f;
        const int r2 = r_ + 2 * f;
        if (onBoard(r1, c_) && empty(r1, c_)) {
            trial(r1, c_);
        }
        // A pawn may not jump, so both squares must be empty: side 1 from row 7 has r1 = 6 and r2
        // = 5. When r2 is on the board r1 is too, so the grids can be indexed with it.
        if (isFirstMove && onBoard(r2, c_) && empty(r1, c_) && empty(r2, c_)) {
            trial(r2, c_);
        }
        for (int tc : {c_ - 1, c_ + 1}) {
            if (onBoard(r1, tc) && !own_[r1][tc] && enemy_[r1][tc] && !isEnemyKing(r1, tc)) {
                trial(r1, tc);
            }
        }
    }

    // A line ends before an own piece and on an enemy piece, which it captures unless it
    // is the enemy king.
    void lines(LineRange range) {
        const std::array<SquareRun, 8>& all = linesFrom(r_, c_);
        for (int d = range.first; d < range.last; ++d) {
            const SquareRun& line = all[d];
            for (int k = 0; k < line.length; ++k) {
                const int r = line.row[k];
                const int c = line.column[k];
                if (own_[r][c]) {
                    break;
                }
                if (enemy_[r][c]) {
                    if (!isEnemyKing(r, c)) {
                        trial(r, c);
                    }
                    break;
                }
                trial(r, c);
            }
        }
    }

    void steps(const SquareRun& targets) {
        for (int k = 0; k < targets.length; ++k) {
            const int r = targets.row[k];
            const int c = targets.column[k];
            // An enemy piece here is a capture and needs no separate case, as trial clears its
            // cell.
            if (!own_[r][c] && !isEnemyKing(r, c)) {
                trial(r, c);
            }
        }
    }

    // Applies the candidate to the grids, asks the check test about the own king and puts
    // the three cells back as they were.
    void trial(int tr, int tc) {
        // After the first hit in stopAtFirst mode the callers' loops run on, but each further
        // candidate ends here without a check test.
        if (done()) {
            return;
        }
        const bool oldFrom = own_[r_][c_];
        const bool oldTo = own_[tr][tc];
        const bool oldEnemy = enemy_[tr][tc];
        own_[r_][c_] = false;
        own_[tr][tc] = true;
        // Only the grids show the capture during the trial; the taken piece's record still names
        // this square.
        enemy_[tr][tc] = false;
        // A moving king's record still holds the old square, so the target square is tested
        // directly. For another piece the king has not moved and is tested where it stands.
        const bool inCheck =
            isKing_ ? isSquareAttacked(board_, side_, tr, tc) : isKingAttacked(board_, side_);
        own_[r_][c_] = oldFrom;
        own_[tr][tc] = oldTo;
        enemy_[tr][tc] = oldEnemy;
        if (!inCheck) {
            targets_.push(tr, tc);
        }
    }

    BoardModel& board_;
    const Side side_;
    Grid& own_;
    Grid& enemy_;
    const int r_;
    const int c_;
    const bool isKing_;
    const bool stopAtFirst_;
    int kingRow_ = 0;
    int kingColumn_ = 0;
    SquareList targets_;
};

// With stopAtFirst the list holds at most one square and tells only whether a move exists.
SquareList generate(BoardModel& board, Side side, int pieceId, bool stopAtFirst) {
    Piece* piece = board.piece(side, pieceId);
    if (piece == nullptr || !piece->imageEnabled) {
        return {};
    }
    piece->record.possibleMoves.clear();
    SquareList targets;
    // The grids and offset tables are indexed by this square: (-1, -1) would give table index -18.
    if (onBoard(piece->record.CurrentRow, piece->record.CurrentColumn)) {
        Generator generator(board, side, *piece, stopAtFirst);
        generator.run(*piece);
        targets = generator.targets();
    }
    piece->record.possibleMoves.clear();
    return targets;
}

}  // namespace

SquareList legalTargets(BoardModel& board, Side side, int pieceId) {
    return generate(board, side, pieceId, false);
}

bool hasAnyLegalMove(BoardModel& board, Side side) {
    const int count = static_cast<int>(board.pieces(side).size());
    for (int id = 0; id < count; ++id) {
        if (board.pieces(side)[static_cast<std::size_t>(id)].imageEnabled &&
            !generate(board, side, id, true).empty()) {
            return true;
        }
    }
    return false;
}

}  // namespace kl
