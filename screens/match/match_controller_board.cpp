// The board half of the match screen: set-up, selection, execution and the slides. The
// rules themselves run on the board model; this file keeps the widgets in step with it.

#include "rules/check_test.h"
#include "rules/move_execution.h"
#include "rules/move_generation.h"
#include "rules/piece_slide.h"
#include "screens/match/match_controller.h"

namespace kl {

void MatchController::setUpPiecesAndSides() {
    for (Side side : {Side::One, Side::Two}) {
        auto& objects = pieceObjects(side);
        for (std::size_t i = 0; i < objects.size(); ++i) {
            ScreenObject* object = objects[i];
            if (!object->button) {
                object->button.emplace();
            }
            const int id = static_cast<int>(i);
            object->button->onClick([this, side, id] { selectPiece(side, id); });
        }
    }
    markStartSquares(board);
    // The name that sorts first plays side 1 and moves first, on both devices.
    isp1 = services_.collator.compare(session_.username, session_.enemyUsername) < 0;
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
            boardImages[row][column] = marker;
            if (marker != nullptr) {
                if (!marker->button) {
                    marker->button.emplace();
                }
                marker->button->onClick(
                    [this, mine, row, column] { executeOnBoard(mine, row, column); });
            }
            ScreenObject* highlightRow = highlights ? highlights->child(row - 1) : nullptr;
            boardHighlights[row][column] = highlightRow ? highlightRow->child(column - 1) : nullptr;
        }
    }
    // The opponent's pieces of this screen (the objects tagged with its side), never those
    // of another match screen alive at the same time.
    for (ScreenObject* piece : pieceObjects(opponent(mine))) {
        if (piece->button) {
            piece->button->enabled = false;
        }
        if (piece->image) {
            piece->image->raycastTarget = false;
        }
    }
}

bool MatchController::isP1StillInCheck(bool isTheKingChecking, int krow, int kcolumn) {
    return kl::isP1StillInCheck(board, isTheKingChecking, krow, kcolumn);
}

bool MatchController::isP2StillInCheck(bool isTheKingChecking, int krow, int kcolumn) {
    return kl::isP2StillInCheck(board, isTheKingChecking, krow, kcolumn);
}

void MatchController::hideAllMarkers() {
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            if (ScreenObject* marker = boardImages[row][column]) {
                marker->setActive(false);
            }
        }
    }
}

void MatchController::selectPiece(Side side, int id) {
    const Piece* piece = board.piece(side, id);
    if (!canMoveAPiece(side) || piece == nullptr || !piece->imageEnabled) {
        return;
    }

    hideAllMarkers();
    if (soundsOn() && clickSfx != nullptr) {
        clickSfx->playSound();
    }
    session_.currentPieceId = id;
    session_.finalMoveColumn = -1;
    session_.finalMoveRow = -1;
    currentPiece(side) = id;

    for (const SquareCode& target : legalTargets(board, side, id)) {
        if (ScreenObject* marker = boardImages[target.row()][target.column()]) {
            marker->setActive(true);
        }
    }
}

void MatchController::showHighlight(int row, int column, const char* colour) {
    ScreenObject* highlight = onBoard(row, column) ? boardHighlights[row][column] : nullptr;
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

void MatchController::executeOnBoard(Side side, int row, int column) {
    for (int r = 1; r <= 8; ++r) {
        for (int c = 1; c <= 8; ++c) {
            if (ScreenObject* h = boardHighlights[r][c]) {
                h->setActive(false);
            }
        }
    }

    // A captured piece, or a piece or square that is not on the board (the opponent's record
    // may carry any number), stops execution here.
    const std::optional<int> current = currentPiece(side);
    if (!current || !canExecuteMove(board, side, *current, row, column)) {
        return;
    }
    const int id = *current;

    if (soundsOn() && movePieceSfx != nullptr) {
        movePieceSfx->playSound();
    }

    const bool ownMove = side == mySide();
    if (ownMove) {
        session_.finalMoveRow = row;
        session_.finalMoveColumn = column;
        canMoveAPiece(side) = false;
        hideAllMarkers();
        timers_.invoke("ShowFinishRound", kShowFinishRoundDelay);
    }

    const MoveOutcome outcome = executeMove(board, side, id, row, column);
    if (!outcome.executed) {
        return;
    }
    ++(ownMove ? movesMade_ : movesApplied_);
    if (ownMove) {
        // The opponent sees the move at its next read, not a tick later.
        writeOwnMatchRecord();
    }

    pieceToMove(side) = id;
    if (ScreenObject* marker = boardImages[row][column]) {
        const Vec3 p = marker->position();
        positionToMoveTo(side) = {p.x, p.y};
    }
    showHighlight(outcome.fromRow, outcome.fromColumn, kFromSquareColour);
    showHighlight(row, column, kToSquareColour);

    if (outcome.capturedId) {
        const Side enemy = opponent(side);
        ScreenObject* captured = pieceObjects(enemy)[static_cast<std::size_t>(*outcome.capturedId)];
        if (captured->image) {
            captured->image->enabled = false;
        }
        // The mover's row shows the pieces it took, in the taken side's pictures.
        auto& row = takenRow(side);
        const auto& shown = pictures(enemy);
        int& index = takenIndex(side);
        const int kind = kindNumber(
            board.pieces(enemy)[static_cast<std::size_t>(*outcome.capturedId)].record.Tag.str());
        if (index >= 0 && index < static_cast<int>(row.size())) {
            ScreenObject* place = row[static_cast<std::size_t>(index)];
            if (place->image) {
                place->image->enabled = true;
                if (kind < static_cast<int>(shown.size())) {
                    place->image->picture = shown[static_cast<std::size_t>(kind)];
                }
            }
        }
        ++index;
    }
    services_.scene.markChanged();
}

void MatchController::slideStep(double stepSeconds) {
    for (Side side : {Side::One, Side::Two}) {
        std::optional<int>& moving = pieceToMove(side);
        if (!moving) {
            continue;
        }
        auto& objects = pieceObjects(side);
        if (*moving < 0 || *moving >= static_cast<int>(objects.size())) {
            moving.reset();
            continue;
        }
        ScreenObject* object = objects[static_cast<std::size_t>(*moving)];
        const Vec2 target = positionToMoveTo(side);
        const SlideStep step =
            kl::slideStep(object->position(), target, static_cast<float>(stepSeconds));
        if (step.ended) {
            moving.reset();
        } else {
            object->setPosition(step.position);
        }
    }
}

}  // namespace kl
