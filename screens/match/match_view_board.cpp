// The board half of the match screen's view: markers, the last move's squares, the taken
// rows, the slides and the move list, kept in step with the match's board.

#include "rules/piece_slide.h"
#include "screens/match/match_view.h"
#include "session/settings_keys.h"

namespace kl {

void MatchView::showSelection(const Piece& piece, const SquareList& targets) {
    if (onBoard(piece.record.CurrentRow, piece.record.CurrentColumn)) {
        w_.selectedSquare->setPosition(
            w_.markers[piece.record.CurrentRow][piece.record.CurrentColumn]->position());
        w_.selectedSquare->setActive(true);
    }
    for (const SquareCode& target : targets) {
        w_.markers[target.row()][target.column()]->setActive(true);
    }
}

void MatchView::hideMarkers() {
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            w_.markers[row][column]->setActive(false);
        }
    }
    w_.selectedSquare->setActive(false);
}

void MatchView::hideHighlights() {
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            w_.highlights[row][column]->setActive(false);
        }
    }
}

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

void MatchView::showMove(const Move& move, const BoardModel& after) {
    if (soundsOn()) {
        w_.movePieceSfx->playSound();
    }
    const Vec3 target = w_.markers[move.to.row()][move.to.column()]->position();
    slides_[index(move.side)] = Slide{move.pieceId, {target.x, target.y}};
    showHighlight(move.from, kFromSquareColour);
    showHighlight(move.to, kToSquareColour);

    if (move.capturedId) {
        const Side enemy = opponent(move.side);
        const auto& enemyWidgets = w_.side(enemy);
        const auto id = static_cast<std::size_t>(*move.capturedId);
        if (id < enemyWidgets.pieces.size() && enemyWidgets.pieces[id]->image) {
            enemyWidgets.pieces[id]->image->enabled = false;
        }
        // The mover's row shows the pieces it took, in the taken side's pictures, one place
        // per capture (a full row shows no more).
        const int kind = kindNumber(after.pieces(enemy)[id].record.Tag.str());
        const auto& places = w_.side(move.side).takenPlaces;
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
