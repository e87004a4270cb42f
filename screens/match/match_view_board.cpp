// The board half of the match screen's view: markers, the last move's squares, the taken
// rows, the slides and the move list, kept in step with the match's board.

#include <cmath>

#include "rules/check_test.h"
#include "rules/piece_slide.h"
#include "screens/match/match_view.h"

namespace kl {

// Earlier markers are not cleared here: targets add to whatever is already lit, so hideMarkers has
// to run between two selections. The lit markers are also the record of allowed targets, which
// isTarget reads back. A piece that is off the board gets no selection square but still becomes
// the selected piece.
void MatchView::showSelection(int pieceId, const Piece& piece, const SquareList& targets) {
    if (onBoard(piece.record.CurrentRow, piece.record.CurrentColumn)) {
        w_.selectedSquare->setPosition(
            w_.markers[piece.record.CurrentRow][piece.record.CurrentColumn]->position());
        w_.selectedSquare->setActive(true);
    }
    for (const SquareCode& target : targets) {
        w_.markers[target.row()][target.column()]->setActive(true);
    }
    selectedPiece_ = pieceId;
}

// Clears the markers and selectedPiece_ together, so that isTarget cannot answer for a selection
// that is gone.
void MatchView::hideMarkers() {
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            w_.markers[row][column]->setActive(false);
        }
    }
    w_.selectedSquare->setActive(false);
    selectedPiece_.reset();
}

void MatchView::writeCoordinates() {
    for (std::size_t i = 0; i < 8; ++i) {
        const auto step = static_cast<char>(i);
        // Index 0 is the left end of the files and the top of the ranks. Unturned it reads 'a' and
        // '8', turned it reads 'h' and '1'; index 2 gives 'c' and '6', or 'f' and '3'.
        w_.fileLabels[i]->label->text = std::string(1, boardTurned_ ? 'h' - step : 'a' + step);
        w_.rankLabels[i]->label->text = std::string(1, boardTurned_ ? '1' + step : '8' - step);
    }
}

// There is a single check square for both sides, so the first attacked king that is still shown on
// the board takes it, side one before side two. The code after the loop runs when no such king was
// found.
void MatchView::showCheck(const BoardModel& board) {
    for (Side side : {Side::One, Side::Two}) {
        if (!isKingAttacked(board, side)) {
            continue;
        }
        for (const Piece& piece : board.pieces(side)) {
            if (piece.kind() == PieceKind::King && piece.imageEnabled &&
                onBoard(piece.record.CurrentRow, piece.record.CurrentColumn)) {
                w_.checkSquare->setPosition(
                    w_.markers[piece.record.CurrentRow][piece.record.CurrentColumn]->position());
                w_.checkSquare->setActive(true);
                markChanged();
                return;
            }
        }
    }
    // A change is reported only if the square was showing, so calling this repeatedly without a
    // check marks nothing.
    if (w_.checkSquare->activeSelf()) {
        w_.checkSquare->setActive(false);
        markChanged();
    }
}

// Compares by address. The index in the widget list is the piece id, so the result can be passed
// on to liftPiece or looked up in the board model.
std::optional<int> MatchView::ownPieceOf(const ScreenObject* object) const {
    const auto& pieces = w_.side(mySide_).pieces;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i] == object) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

// Each marker's position is taken as the centre of its square, and inactive markers count too, so
// this works without a selection. The bounds are inclusive: a point exactly on the border of two
// squares goes to the one met first, with the lower row, then the lower column.
std::optional<SquareCode> MatchView::squareAt(Vec2 point) const {
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            const ScreenObject& marker = *w_.markers[row][column];
            const Vec3 at = marker.position();
            if (std::abs(point.x - at.x) <= marker.size.x / 2 &&
                std::abs(point.y - at.y) <= marker.size.y / 2) {
                return SquareCode::of(row, column);
            }
        }
    }
    return std::nullopt;
}

bool MatchView::isTarget(SquareCode square) const {
    return w_.markers[square.row()][square.column()]->activeSelf();
}

// The piece itself stays on its square, faded, while dragPiece carries its picture under the
// pointer. dropLifted undoes both.
void MatchView::liftPiece(int pieceId, Vec2 point) {
    ScreenObject& piece = *w_.side(mySide_).pieces[static_cast<std::size_t>(pieceId)];
    w_.dragPiece->image->picture = piece.image ? piece.image->picture : "";
    w_.dragPiece->setActive(true);
    piece.alpha = kLiftedPieceAlpha;
    // Has to be set before moveLifted, which does nothing while no piece is lifted.
    lifted_ = pieceId;
    moveLifted(point);
}

void MatchView::moveLifted(Vec2 point) {
    if (lifted_) {
        w_.dragPiece->setPosition({point.x, point.y, 0});
        markChanged();
    }
}

// Restores the look of the piece but not its position, which lifting never altered. Without a
// lifted piece it does nothing, so it can be called more than once.
void MatchView::dropLifted() {
    if (!lifted_) {
        return;
    }
    w_.side(mySide_).pieces[static_cast<std::size_t>(*lifted_)]->alpha = 1.0f;
    w_.dragPiece->setActive(false);
    lifted_.reset();
    markChanged();
}

// Moves the widget only while that side has a slide pending. The slide keeps its target, so the
// next slideStep carries on from this point.
void MatchView::placeSliding(Side side, Vec2 point) {
    if (const auto& slide = slides_[index(side)]) {
        w_.side(side).pieces[static_cast<std::size_t>(slide->pieceId)]->setPosition(
            {point.x, point.y, 0});
    }
}

void MatchView::hideHighlights() {
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            w_.highlights[row][column]->setActive(false);
        }
    }
}

// Squares lit earlier stay lit until hideHighlights runs. The colour must be one that
// Color::fromHtml can parse, because its result is dereferenced without a check.
void MatchView::showHighlight(SquareCode square, const char* colour) {
    ScreenObject& highlight = *w_.highlights[square.row()][square.column()];
    highlight.setActive(true);
    const Color c = *Color::fromHtml(colour);
    for (const auto& edge : highlight.children()) {
        if (edge->image) {
            edge->image->color = c;
        }
    }
}

// Expects the board as it stands after the move, since check is tested on the opponent of the side
// that moved. The piece's widget is not moved here: a slide is recorded and slideStep carries it
// to the target.
void MatchView::showMove(const Move& move, const BoardModel& after) {
    const bool check = isKingAttacked(after, opponent(move.side));
    // One sound per move: check outranks capture, so a capture that gives check plays the check
    // sound.
    playSound(check ? GameSound::Check : move.capturedId ? GameSound::Capture : GameSound::Move);
    showCheck(after);
    const Vec3 target = w_.markers[move.to.row()][move.to.column()]->position();
    // Each side has its own slot, so a reply can start while the other side's piece is still
    // sliding.
    slides_[index(move.side)] = Slide{move.pieceId, {target.x, target.y}};
    showHighlight(move.from, kFromSquareColour);
    showHighlight(move.to, kToSquareColour);

    if (move.capturedId) {
        const Side enemy = opponent(move.side);
        const auto& enemyWidgets = w_.side(enemy);
        // The same id indexes the enemy's widgets and its pieces in the model. A taken piece
        // therefore has to keep its entry in the model, because its tag is read from there below.
        const auto id = static_cast<std::size_t>(*move.capturedId);
        if (id < enemyWidgets.pieces.size() && enemyWidgets.pieces[id]->image) {
            enemyWidgets.pieces[id]->image->enabled = false;
        }
        // The mover's row shows the pieces it took, in the taken side's pictures, one place
        // per capture (a full row shows no more).
        const int kind = kindNumber(after.pieces(enemy)[id].record.Tag.str());
        const auto& places = w_.side(move.side).takenPlaces;
        // The count before the increment is the place to fill: the third capture finds 2 and uses
        // places[2]. It goes on rising when the row is full.
        const auto place = static_cast<std::size_t>(takenCount_[index(move.side)]++);
        if (place < places.size()) {
            places[place]->image->enabled = true;
            if (kind < static_cast<int>(enemyWidgets.pictures.size())) {
                places[place]->image->picture =
                    enemyWidgets.pictures[static_cast<std::size_t>(kind)];
            }
        }
    }
    markChanged();
}

void MatchView::showMoveList(const std::vector<std::string>& rows) {
    ScreenObject& content = moveList_->content();
    // Existing rows are reused and only the shortfall is created. If a row cannot be made, the
    // texts stay as they were and the next call tries again.
    while (content.childCount() < rows.size()) {
        if (services_.scene.instantiate("MoveRow", &content) == nullptr) {
            return;
        }
    }
    // Only the last row changes with a move (or the last two, after a pass).
    for (std::size_t i = rows.size() >= 2 ? rows.size() - 2 : 0; i < rows.size(); ++i) {
        ScreenObject* row = content.child(i);
        ScreenObject* text = row != nullptr ? row->child(0) : nullptr;
        if (text != nullptr && text->label) {
            text->label->text = rows[i];
        }
    }
    moveList_->refresh();
    // The furthest offset is read after refresh because rows may have been added above.
    moveList_->scrollTo(moveList_->maxOffset());
    markChanged();
}

void MatchView::slideStep(double stepSeconds) {
    for (Side side : {Side::One, Side::Two}) {
        auto& slide = slides_[index(side)];
        if (!slide) {
            continue;
        }
        ScreenObject& object = *w_.side(side).pieces[static_cast<std::size_t>(slide->pieceId)];
        // The kl:: prefix is needed: unqualified, the name would find this member function instead
        // of the free one.
        const SlideStep step =
            kl::slideStep(object.position(), slide->to, static_cast<float>(stepSeconds));
        if (step.ended) {
            slide.reset();
        } else {
            object.setPosition(step.position);
        }
    }
}

}  // namespace kl
