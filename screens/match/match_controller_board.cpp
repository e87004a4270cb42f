// The board half of the match screen: set-up, selection, execution and the slides. The
// rules themselves run on the board model; this file keeps the widgets in step with it.

#include "rules/move_execution.h"
#include "rules/move_generation.h"
#include "rules/piece_slide.h"
#include "screens/match/match_controller.h"

namespace kl {

void MatchController::setUpPiecesAndSides() {
    for (Side side : {Side::One, Side::Two}) {
        const auto& objects = sideOf(side).pieceObjects();
        for (std::size_t i = 0; i < objects.size(); ++i) {
            ScreenObject* object = objects[i];
            if (!object->button) {
                object->button.emplace();
            }
            const int id = static_cast<int>(i);
            object->button->onClick([this, side, id] { onPieceClick(side, id); });
        }
    }
    markStartSquares(board_);
    // The name that sorts first plays side 1 and moves first, on both devices.
    isp1_ = services_.collator.compare(session_.username, session_.enemyUsername) < 0;
}

void MatchController::setUpScreenForSide() {
    const Side mine = mySide();
    ScreenObject* markers = canvas_.findChild("Board");
    ScreenObject* highlights = canvas_.findChild("BoardHighlights");
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            ScreenObject* square = markers ? markers->child(row - 1) : nullptr;
            square = square ? square->child(column - 1) : nullptr;
            ScreenObject* marker = square ? square->child(0) : nullptr;
            boardImages_[row][column] = marker;
            if (marker != nullptr) {
                if (!marker->button) {
                    marker->button.emplace();
                }
                marker->button->onClick(
                    [this, mine, row, column] { onBoardImageClick(mine, row, column); });
            }
            ScreenObject* highlightRow = highlights ? highlights->child(row - 1) : nullptr;
            boardHighlights_[row][column] =
                highlightRow ? highlightRow->child(column - 1) : nullptr;
        }
    }
    // The opponent's pieces of this screen (the objects tagged with its side), never those
    // of another match screen alive at the same time.
    for (ScreenObject* piece : sideOf(opponent(mine)).pieceObjects()) {
        if (piece->button) {
            piece->button->enabled = false;
        }
        if (piece->image) {
            piece->image->raycastTarget = false;
        }
    }
}

void MatchController::hideAllMarkers() {
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            if (ScreenObject* marker = boardImages_[row][column]) {
                marker->setActive(false);
            }
        }
    }
}

void MatchController::onPieceClick(Side side, int id) {
    const Piece* piece = board_.piece(side, id);
    if (!sideOf(side).canMoveAPiece() || piece == nullptr || !piece->imageEnabled) {
        return;
    }

    hideAllMarkers();
    if (soundsOn() && clickSfx_ != nullptr) {
        clickSfx_->playSound();
    }
    session_.currentPieceId = id;
    session_.finalMoveColumn = -1;
    session_.finalMoveRow = -1;
    sideOf(side).setCurrentPiece(id);

    for (const SquareCode& target : legalTargets(board_, side, id)) {
        if (ScreenObject* marker = boardImages_[target.row()][target.column()]) {
            marker->setActive(true);
        }
    }
}

void MatchController::showHighlight(int row, int column, const char* colour) {
    ScreenObject* highlight = onBoard(row, column) ? boardHighlights_[row][column] : nullptr;
    if (highlight == nullptr) {
        return;
    }
    highlight->setActive(true);
    const Color c = *Color::fromHtml(colour);
    for (const auto& edge : highlight->children()) {
        if (edge->image) {
            edge->image->color = c;
        }
    }
}

void MatchController::playMove(Side side, int pieceId, int row, int column) {
    sideOf(side).setCurrentPiece(pieceId);
    onBoardImageClick(side, row, column);
}

void MatchController::onBoardImageClick(Side side, int row, int column) {
    for (int r = 1; r <= 8; ++r) {
        for (int c = 1; c <= 8; ++c) {
            if (ScreenObject* h = boardHighlights_[r][c]) {
                h->setActive(false);
            }
        }
    }

    // A captured piece, or a piece or square that is not on the board (the opponent's record
    // may carry any number), stops execution here.
    SideState& state = sideOf(side);
    const std::optional<int> current = state.currentPiece();
    if (!current || !canExecuteMove(board_, side, *current, row, column)) {
        return;
    }
    const int id = *current;

    if (soundsOn() && movePieceSfx_ != nullptr) {
        movePieceSfx_->playSound();
    }

    const bool ownMove = side == mySide();
    if (ownMove) {
        session_.finalMoveRow = row;
        session_.finalMoveColumn = column;
        state.setCanMoveAPiece(false);
        hideAllMarkers();
        timers_.invoke(showFinishRoundTimer_, kShowFinishRoundDelay);
    }

    const MoveOutcome outcome = executeMove(board_, side, id, row, column);
    if (!outcome.executed) {
        return;
    }
    ++(ownMove ? movesMade_ : movesApplied_);
    if (ownMove) {
        // The opponent sees the move at its next read, not a tick later.
        writeOwnMatchRecord();
    }

    state.setPieceToMove(id);
    if (ScreenObject* marker = boardImages_[row][column]) {
        const Vec3 p = marker->position();
        state.setPositionToMoveTo({p.x, p.y});
    }
    showHighlight(outcome.fromRow, outcome.fromColumn, kFromSquareColour);
    showHighlight(row, column, kToSquareColour);

    if (outcome.capturedId) {
        const Side enemy = opponent(side);
        ScreenObject* captured = sideOf(enemy).pieceObject(*outcome.capturedId);
        if (captured != nullptr && captured->image) {
            captured->image->enabled = false;
        }
        // The mover's row shows the pieces it took, in the taken side's pictures.
        const auto& shown = sideOf(enemy).images();
        const int kind = kindNumber(
            board_.pieces(enemy)[static_cast<std::size_t>(*outcome.capturedId)].record.Tag.str());
        ScreenObject* place = state.takeNextPlace();
        if (place != nullptr && place->image) {
            place->image->enabled = true;
            if (kind < static_cast<int>(shown.size())) {
                place->image->picture = shown[static_cast<std::size_t>(kind)];
            }
        }
    }
    services_.scene.markChanged();
}

void MatchController::slideStep(double stepSeconds) {
    for (Side side : {Side::One, Side::Two}) {
        SideState& state = sideOf(side);
        const std::optional<int> moving = state.pieceToMove();
        if (!moving) {
            continue;
        }
        ScreenObject* object = state.pieceObject(*moving);
        if (object == nullptr) {
            state.endSlide();
            continue;
        }
        const SlideStep step = kl::slideStep(object->position(), state.positionToMoveTo(),
                                             static_cast<float>(stepSeconds));
        if (step.ended) {
            state.endSlide();
        } else {
            object->setPosition(step.position);
        }
    }
}

}  // namespace kl
