// The board half of the match screen: set-up, selection, execution and the slides. The
// rules themselves run on the board model; this file keeps the widgets in step with it.

#include "lobby/connecting.h"
#include "match/game_script.h"
#include "rules/check_test.h"
#include "rules/move_execution.h"
#include "rules/move_generation.h"
#include "rules/piece_slide.h"

namespace kl {

// Ids are positions in the piece lists, so each click handler captures its own copy of the index
// and hands it to selectPiece. A button is added where the template gave the piece none. With the
// names "Ann" and "Bob", the comparison is negative on Ann's device and positive on Bob's, so the
// two devices settle on opposite sides without exchanging a message.
void GameScript::setUpPiecesAndSides() {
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
    isp1 = services_.collator.compare(Connecting::Username, Connecting::enemyUsername) < 0;
}

// Call this once the side is settled: mySide() is read here and fixed into each marker's click, so
// a later change of side would not reach the markers. They only play own moves; the opponent's
// arrive through ApplyEnemyRecord, which calls executeOnBoard directly.
void GameScript::setUpScreenForSide() {
    const Side mine = mySide();
    ScreenObject* markers = canvas_.findChild("Board");
    ScreenObject* highlights = canvas_.findChild("BoardHighlights");
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            // Rows and columns count from 1 but children from 0, so square [1, 1] is child 0 of
            // child 0, and its marker is that square's first child. A missing object leaves null
            // in the table, which the other methods test for.
            ScreenObject* square = markers ? markers->child(row - 1) : nullptr;
            square = square ? square->child(column - 1) : nullptr;
            ScreenObject* marker = square ? square->child(0) : nullptr;
            BoardImages[row][column] = marker;
            if (marker != nullptr) {
                if (!marker->button) {
                    marker->button.emplace();
                }
                marker->button->onClick(
                    [this, mine, row, column] { executeOnBoard(mine, row, column); });
            }
            ScreenObject* highlightRow = highlights ? highlights->child(row - 1) : nullptr;
            BoardHighlights[row][column] = highlightRow ? highlightRow->child(column - 1) : nullptr;
        }
    }
    // The opponent's pieces of this screen (the objects tagged with its side), never those
    // of another match screen alive at the same time.
    for (ScreenObject* piece : pieceObjects(opponent(mine))) {
        // Both switches are needed: the disabled button stops the selection, and without
        // raycastTarget off the picture would still catch the click meant for a capture marker.
        if (piece->button) {
            piece->button->enabled = false;
        }
        if (piece->image) {
            piece->image->raycastTarget = false;
        }
    }
}

bool GameScript::isP1StillInCheck(bool isTheKingChecking, int krow, int kcolumn) {
    // The kl:: prefix picks the rules' free function; inside the class the bare name would find
    // this member instead.
    return kl::isP1StillInCheck(board, isTheKingChecking, krow, kcolumn);
}

bool GameScript::isP2StillInCheck(bool isTheKingChecking, int krow, int kcolumn) {
    return kl::isP2StillInCheck(board, isTheKingChecking, krow, kcolumn);
}

void GameScript::hideAllMarkers() {
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            if (ScreenObject* marker = BoardImages[row][column]) {
                marker->setActive(false);
            }
        }
    }
}

// Refuses when the side may not move now, the id is unknown or the piece is already captured.
// Otherwise it publishes the choice and turns on the markers that lead to executeOnBoard.
void GameScript::selectPiece(Side side, int id) {
    const Piece* piece = board.piece(side, id);
    if (!canMoveAPiece(side) || piece == nullptr || !piece->imageEnabled) {
        return;
    }

    // Old markers go first: one left from an earlier selection would stay clickable and send the
    // newly selected piece to a square that is not among its targets.
    hideAllMarkers();
    if (soundsOn() && clickSfx != nullptr) {
        clickSfx->playSound();
    }
    Connecting::CurrentPieceId = id;
    // -1 means no target chosen yet. ApplyEnemyRecord on the other device skips the move while
    // either value is -1, so a mere selection moves nothing there.
    Connecting::FinalMoveColumn = -1;
    Connecting::FinalMoveRow = -1;
    currentPiece(side) = id;

    for (const SquareCode& target : legalTargets(board, side, id)) {
        if (ScreenObject* marker = BoardImages[target.row()][target.column()]) {
            marker->setActive(true);
        }
    }
}

// Tints the highlight's child images, not the highlight object itself. The colour must be valid
// HTML notation, because the parsed result is dereferenced without a test.
void GameScript::showHighlight(int row, int column, const char* colour) {
    ScreenObject* highlight = onBoard(row, column) ? BoardHighlights[row][column] : nullptr;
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

// Runs for both sides: from a marker click for the own move, from ApplyEnemyRecord for the
// opponent's. The board model changes at once, while the picture follows over later calls of
// slideStep.
void GameScript::executeOnBoard(Side side, int row, int column) {
    for (int r = 1; r <= 8; ++r) {
        for (int c = 1; c <= 8; ++c) {
            if (ScreenObject* h = BoardHighlights[r][c]) {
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
    // Only an own move is published and ends the right to move. Hiding the markers as well
    // prevents a second move in the same turn, since their clicks come here without asking
    // canMoveAPiece. The Done button follows after 1.5 seconds.
    if (ownMove) {
        Connecting::FinalMoveRow = row;
        Connecting::FinalMoveColumn = column;
        canMoveAPiece(side) = false;
        hideAllMarkers();
        timers_.invoke("ShowFinishRound", kShowFinishRoundDelay);
    }

    const MoveOutcome outcome = executeMove(board, side, id, row, column);
    if (!outcome.executed) {
        return;
    }
    ++(ownMove ? movesMade_ : movesApplied_);

    // Hands the slide to slideStep: the piece id and, as its goal, the position of the target
    // square's marker, which is valid even while the marker is hidden.
    pieceToMove(side) = id;
    if (ScreenObject* marker = BoardImages[row][column]) {
        const Vec3 p = marker->position();
        positionToMoveTo(side) = {p.x, p.y};
    }
    showHighlight(outcome.fromRow, outcome.fromColumn, kFromSquareColour);
    showHighlight(row, column, kToSquareColour);

    if (outcome.capturedId) {
        const Side enemy = opponent(side);
        ScreenObject* captured = pieceObjects(enemy)[static_cast<std::size_t>(*outcome.capturedId)];
        // Only the picture is switched off. The object stays in its list, because removing it
        // would shift the ids of the pieces behind it.
        if (captured->image) {
            captured->image->enabled = false;
        }
        // The mover's row shows the pieces it took, in the taken side's pictures.
        auto& row = takenRow(side);
        const auto& shown = pictures(enemy);
        int& index = takenIndex(side);
        const int kind = kindNumber(
            board.pieces(enemy)[static_cast<std::size_t>(*outcome.capturedId)].record.Tag.str());
        // The first capture fills place 0 and leaves the index at 1. With the row full the picture
        // is skipped, but the index still counts the capture.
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

// Each side has at most one slide, held in pieceToMove, and both can run in the same step. An
// empty value means nothing is moving.
void GameScript::slideStep(double stepSeconds) {
    for (Side side : {Side::One, Side::Two}) {
        std::optional<int>& moving = pieceToMove(side);
        if (!moving) {
            continue;
        }
        auto& objects = pieceObjects(side);
        // An id without a screen object ends the slide here, before it is used as an index.
        if (*moving < 0 || *moving >= static_cast<int>(objects.size())) {
            moving.reset();
            continue;
        }
        ScreenObject* object = objects[static_cast<std::size_t>(*moving)];
        const Vec2 target = positionToMoveTo(side);
        const SlideStep step =
            kl::slideStep(object->position(), target, static_cast<float>(stepSeconds));
        // The ending step sets no position, so the object rests where the step before left it.
        if (step.ended) {
            moving.reset();
        } else {
            object->setPosition(step.position);
        }
    }
}

}  // namespace kl
