// The board half of the match screen: set-up, selection, execution and the slides. The
// rules themselves run on the board model; this file keeps the widgets in step with it.

#include "rules/check_test.h"
#include "rules/move_execution.h"
#include "rules/move_generation.h"
#include "rules/piece_slide.h"
#include "screens/match/match_controller.h"
#include "session/settings_keys.h"

namespace kl {

namespace {

// A name as its line shows it: at most this many characters, then an ellipsis.
std::string shortName(const std::string& name) {
    constexpr std::size_t kCharacters = 14;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80 && characters++ == kCharacters) {
            return name.substr(0, i) + "\u2026";
        }
    }
    return name;
}

const char* colourName(Side side) {
    return side == Side::One ? "White" : "Black";
}

}  // namespace

void MatchController::swapPositions(ScreenObject* a, ScreenObject* b) {
    if (a != nullptr && b != nullptr) {
        const Vec3 pa = a->position();
        a->setPosition(b->position());
        b->setPosition(pa);
    }
}

void MatchController::arrangeSides() {
    // Side 1 sits at the bottom of the template. Turning the board moves every square's
    // marker and highlight to the square it faces across the centre; a marker keeps its row
    // and column, so a click reaches the same square either way (the tiles' colours are the
    // same under the half turn).
    boardTurned_ = !isp1_ && services_.settings.getInt(settings_keys::MyPiecesAtBottom) == 1;
    if (boardTurned_) {
        ScreenObject* markers = canvas_.findChild("Board");
        ScreenObject* highlights = canvas_.findChild("BoardHighlights");
        auto at = [](ScreenObject* grid, int row, int column) -> ScreenObject* {
            ScreenObject* line = grid != nullptr ? grid->child(row - 1) : nullptr;
            return line != nullptr ? line->child(column - 1) : nullptr;
        };
        for (int row = 1; row <= 4; ++row) {
            for (int column = 1; column <= 8; ++column) {
                swapPositions(at(markers, row, column), at(markers, 9 - row, 9 - column));
                swapPositions(at(highlights, row, column), at(highlights, 9 - row, 9 - column));
            }
        }
        for (Side side : {Side::One, Side::Two}) {
            const auto& pieces = board_.pieces(side);
            for (std::size_t i = 0; i < pieces.size(); ++i) {
                ScreenObject* object = sideOf(side).pieceObject(static_cast<int>(i));
                ScreenObject* square =
                    at(markers, pieces[i].record.CurrentRow, pieces[i].record.CurrentColumn);
                if (object != nullptr && square != nullptr) {
                    object->setPosition(square->position());
                }
            }
        }
        // Each side's taken row stays beside its pieces.
        swapPositions(find("P1TakenPieces"), find("P2TakenPieces"));
    }
    // The template has the opponent's name and bubble at the top, one's own at the bottom.
    if (!isp1_ && !boardTurned_) {
        swapPositions(enemyNameText_, myNameText_);
        swapPositions(enemyNameTextShadow_, myNameTextShadow_);
        std::swap(enemyMessageRest_, ownMessageRest_);
    }
    if (enemyMessageAnim_ != nullptr) {
        enemyMessageAnim_->setPosition(enemyMessageRest_);
    }
    if (ownMessageAnim_ != nullptr) {
        ownMessageAnim_->setPosition(ownMessageRest_);
    }
}

void MatchController::showNames() {
    const Side mine = mySide();
    setTextWithShadow(enemyNameText_, enemyNameTextShadow_,
                      shortName(session_.enemyUsername) + " \u00B7 " + colourName(opponent(mine)));
    setTextWithShadow(myNameText_, myNameTextShadow_,
                      shortName(session_.username) + " \u00B7 " + colourName(mine));
}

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
    if (selectedSquare_ != nullptr) {
        selectedSquare_->setActive(false);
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
    if (ScreenObject* square =
            onBoard(piece->record.CurrentRow, piece->record.CurrentColumn)
                ? boardImages_[piece->record.CurrentRow][piece->record.CurrentColumn]
                : nullptr;
        square != nullptr && selectedSquare_ != nullptr) {
        selectedSquare_->setPosition(square->position());
        selectedSquare_->setActive(true);
    }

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

    const BoardModel before = board_;
    const MoveOutcome outcome = executeMove(board_, side, id, row, column);
    if (!outcome.executed) {
        return;
    }
    noteMove(before, side, id, row, column);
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

void MatchController::noteMove(const BoardModel& before, Side side, int id, int row, int column) {
    appendMove(moves_, describeMove(before, side, id, SquareCode::of(row, column)));
    showMoveList();
}

void MatchController::showMoveList() {
    if (moveList_ == nullptr) {
        return;
    }
    const std::vector<std::string> rows = moveListRows(moves_);
    ScreenObject& content = moveList_->content();
    while (content.childCount() < rows.size()) {
        if (services_.scene.instantiate("MoveRow", &content) == nullptr) {
            return;
        }
    }
    // Only the last row changes with a move (or the last two, after a pass).
    for (std::size_t i = rows.size() >= 2 ? rows.size() - 2 : 0; i < rows.size(); ++i) {
        ScreenObject* row = content.child(i);
        setTextWithShadow(row != nullptr ? row->child(0) : nullptr, nullptr, rows[i]);
    }
    moveList_->refresh();
    moveList_->scrollTo(moveList_->maxOffset());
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
