#include "screens/match/piece_drag.h"

namespace kl {

void PieceDrag::onPointerMove(const PointerEvent& event) {
    if (!event.dragging || refused_) {
        return;
    }
    if (view_.liftedPiece()) {
        view_.moveLifted(event.point);
        return;
    }
    const auto piece = view_.ownPieceOf(event.pressed);
    if (!piece) {
        return;
    }
    input_.pieceClicked(mySide_, *piece);
    if (view_.selectedPiece() != piece) {
        refused_ = true;  // not the own turn, or its move is made
        return;
    }
    view_.liftPiece(*piece, event.point);
}

void PieceDrag::onPointerUp(const PointerEvent& event) {
    refused_ = false;
    if (!view_.liftedPiece()) {
        return;
    }
    view_.dropLifted();
    const auto square = view_.squareAt(event.point);
    if (!square || !view_.isTarget(*square)) {
        return;
    }
    // The same path as a click on the square; the piece lands from where it was dropped.
    input_.squareClicked(square->row(), square->column());
    if (view_.sliding(mySide_)) {
        view_.placeSliding(mySide_, event.point);
    }
}

void PieceDrag::onPointerCancel() {
    refused_ = false;
    view_.dropLifted();
}

}  // namespace kl
