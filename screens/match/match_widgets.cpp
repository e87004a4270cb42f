/*
 * Turns a screen template into the table of widget pointers that the match view draws through, and
 * reads the starting board from the same widgets. A Finder looks widgets up under the canvas,
 * notes the first problem and hands back whatever it found, so the search runs to its end with
 * null pointers in place of missing widgets. The error is checked once, after the last lookup, and
 * a table with gaps is never returned. boardOf relies on that and follows the piece pointers
 * without checks. The widgets stay owned by the screen's tree; the table only points into it.
 */
#include "screens/match/match_widgets.h"

namespace kl {

// Const because the struct holds just the two pointers; the texts belong to the screen objects.
// Both must be set and have a label, which Finder::shadowed reports on.
void ShadowedLabel::set(const std::string& value) const {
    text->label->text = value;
    shadow->label->text = value;
}

namespace {

// The search of one screen's widgets; the first thing missing is kept as the error.
class Finder {
  public:
    explicit Finder(ScreenObject& canvas) : canvas_(canvas) {}

    ScreenObject* any(const char* name) {
        ScreenObject* found = canvas_.findDescendant(name);
        if (found == nullptr) {
            fail(std::string("match screen template lacks widget '") + name + "'");
        }
        return found;
    }
    // A missing button part is added rather than reported, unlike a missing label, animator or
    // sound, so a template may use a plain object here.
    ScreenObject* button(const char* name) {
        ScreenObject* found = any(name);
        if (found != nullptr && !found->button) {
            found->button.emplace();
        }
        return found;
    }
    ScreenObject* label(const char* name) { return with(any(name), name, "a label", &hasLabel); }
    ScreenObject* animated(const char* name) {
        return with(any(name), name, "an animator", &hasAnimator);
    }
    ScreenObject* sound(const char* name) { return with(any(name), name, "a sound", &hasSound); }
    ShadowedLabel shadowed(const char* name, const char* shadowName) {
        return {label(name), label(shadowName)};
    }
    // A null parent is passed on quietly, because the lookup that returned it has already recorded
    // the failure.
    ScreenObject* child(ScreenObject* parent, std::size_t index, const std::string& what) {
        ScreenObject* found = parent != nullptr ? parent->child(index) : nullptr;
        if (parent != nullptr && found == nullptr) {
            fail("match screen template lacks " + what);
        }
        return found;
    }
    // Keeps the first reason. Later failures may just follow from it and would hide the real
    // cause.
    void fail(std::string why) {
        if (error_.empty()) {
            error_ = std::move(why);
        }
    }
    const std::string& error() const { return error_; }

  private:
    static bool hasLabel(const ScreenObject& o) { return o.label.has_value(); }
    static bool hasAnimator(const ScreenObject& o) { return o.animator.has_value(); }
    static bool hasSound(const ScreenObject& o) { return o.sound.has_value(); }
    // Returns the object even when the part is missing: the recorded error is what makes the whole
    // search fail. A null object was already reported by any().
    ScreenObject* with(ScreenObject* found, const char* name, const char* part,
                       bool (*has)(const ScreenObject&)) {
        if (found != nullptr && !has(*found)) {
            fail(std::string("match screen template's widget '") + name + "' has no " + part);
        }
        return found;
    }

    ScreenObject& canvas_;
    std::string error_;
};

// The order of the children in the template carries meaning: a piece's position becomes its id,
// and a picture's position its kind number. Reordering them changes which piece an id refers to.
void findSide(Finder& find, MatchWidgets::SideWidgets& side, const char* pieces,
              const char* pictures, const char* taken) {
    if (ScreenObject* root = find.any(pieces)) {
        for (const auto& piece : root->children()) {
            if (!piece->button) {
                piece->button.emplace();
            }
            side.pieces.push_back(piece.get());
        }
    }
    if (ScreenObject* root = find.any(pictures)) {
        for (const auto& picture : root->children()) {
            // A picture without an image still takes a slot, as an empty string, so that the kinds
            // after it keep their numbers.
            side.pictures.push_back(picture->image ? picture->image->picture : "");
        }
    }
    side.takenRow = find.any(taken);
    if (side.takenRow != nullptr) {
        for (const auto& place : side.takenRow->children()) {
            // Reported here because MatchView::showMove writes to a place's image without asking
            // whether it has one.
            if (!place->image) {
                find.fail(std::string("match screen template's taken row '") + taken +
                          "' has a place without an image");
            }
            side.takenPlaces.push_back(place.get());
        }
    }
}

// The tree counts children from 0 while the arrays count rows and columns from 1. Square 3,5 is
// child 4 of the board's child 2, its marker is that square's child 0, and it is stored in
// markers[3][5].
void findSquares(Finder& find, MatchWidgets& w) {
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            const std::string at = std::to_string(row) + "," + std::to_string(column);
            ScreenObject* line = find.child(w.board, static_cast<std::size_t>(row - 1),
                                            "the square " + at + " of 'Board'");
            ScreenObject* square =
                find.child(line, static_cast<std::size_t>(column - 1), "the square " + at);
            ScreenObject* marker = find.child(square, 0, "the marker of square " + at);
            if (marker != nullptr && !marker->button) {
                marker->button.emplace();
            }
            w.markers[row][column] = marker;
            ScreenObject* highlightLine =
                find.child(w.highlightGrid, static_cast<std::size_t>(row - 1),
                           "the highlight " + at + " of 'BoardHighlights'");
            w.highlights[row][column] = find.child(
                highlightLine, static_cast<std::size_t>(column - 1), "the highlight " + at);
        }
    }
}

}  // namespace

std::expected<MatchWidgets, std::string> MatchWidgets::find(ScreenObject& canvas) {
    Finder find(canvas);
    MatchWidgets w;
    findSide(find, w.side(Side::One), "BoardP1Pieces", "P1Images", "P1TakenPieces");
    findSide(find, w.side(Side::Two), "BoardP2Pieces", "P2Images", "P2TakenPieces");
    w.board = find.any("Board");
    w.highlightGrid = find.any("BoardHighlights");
    w.clickSfx = find.sound("ClickSfx");
    w.tickSfx = find.sound("TickSfx");
    w.finishRoundButton = find.button("FinishRoundButton");
    w.doneReminderAnim = find.animated("DoneReminderAnim");
    w.checkText = find.shadowed("CheckText", "CheckTextShadow");
    w.timerText = find.shadowed("TimerText", "TimerTextShadow");
    w.myTurnText = find.shadowed("MyTurnText", "MyTurnTextShadow");
    w.enemyNameText = find.shadowed("EnemyNameText", "EnemyNameTextShadow");
    w.myNameText = find.shadowed("MyNameText", "MyNameTextShadow");
    w.timeUpNotice = find.any("TimeUpNotice");
    w.selectedSquare = find.any("SelectedSquare");
    w.checkSquare = find.any("CheckSquare");
    w.dragPiece = find.any("DragPiece");
    // MatchView::liftPiece writes to this image unchecked, so its absence has to fail the search.
    if (w.dragPiece != nullptr && !w.dragPiece->image) {
        find.fail("match screen template's widget 'DragPiece' has no image");
    }
    for (std::size_t i = 0; i < 8; ++i) {
        // Widget names count from 1 and the arrays from 0: "File1" and "Rank1" go to index 0,
        // "File8" and "Rank8" to index 7.
        const std::string n = std::to_string(i + 1);
        w.fileLabels[i] = find.label(("File" + n).c_str());
        w.rankLabels[i] = find.label(("Rank" + n).c_str());
    }
    w.leaveButton = find.button("LeaveButton");
    w.leaveConfirmationAnim = find.animated("LeaveConfirmationAnim");
    w.yesButton = find.button("YesButton");
    w.noButton = find.button("NoButton");
    w.winOrLosePanel = find.any("WinOrLosePanel");
    w.winOrLoseText = find.shadowed("WinOrLoseText", "WinOrLoseTextShadow");
    w.resultCoinsText = find.label("ResultCoinsText");
    w.rematchButton = find.button("RematchButton");
    w.resultLeaveButton = find.button("ResultLeaveButton");
    w.copyGameButton = find.button("CopyGameButton");
    w.copyGameLabel = find.child(w.copyGameButton, 0, "the label of 'CopyGameButton'");
    if (w.copyGameLabel != nullptr && !w.copyGameLabel->label) {
        find.fail("match screen template's 'CopyGameButton' has no label as its child 0");
    }
    w.chatPanel = find.any("ChatPanel");
    w.chatButton = find.button("ChatButton");
    w.chatIcon = find.child(w.chatButton, 0, "the icon of 'ChatButton'");
    w.chatLabel = find.child(w.chatButton, 1, "the label of 'ChatButton'");
    if (w.chatLabel != nullptr && !w.chatLabel->label) {
        find.fail("match screen template's 'ChatButton' has no label as its child 1");
    }
    w.gridParent = find.any("GridParent");
    w.enemyMessageAnim = find.animated("EnemyMessageAnim");
    w.enemyMessageText = find.shadowed("EnemyMessageText", "EnemyMessageTextShadow");
    w.ownMessageAnim = find.animated("OwnMessageAnim");
    w.ownMessageText = find.shadowed("OwnMessageText", "OwnMessageTextShadow");
    w.moveList = find.any("MoveList");
    w.moveListContent = find.any("MoveListContent");
    // If either is null, any() has already recorded it, so skipping the squares loses no error.
    if (w.board != nullptr && w.highlightGrid != nullptr) {
        findSquares(find, w);
    }
    // Has to stay after the last lookup: until here the table may hold null pointers, and a lookup
    // added below would go unreported.
    if (!find.error().empty()) {
        return std::unexpected(find.error());
    }
    return w;
}

// Pieces are appended in widget order, so an index in the model and one in the widget list mean
// the same piece.
BoardModel boardOf(const MatchWidgets& widgets) {
    BoardModel board;
    for (Side side : {Side::One, Side::Two}) {
        for (const ScreenObject* object : widgets.side(side).pieces) {
            Piece piece;
            const auto tag = object->data.find("Tag");
            piece.record.Tag = tag != object->data.end() ? tag->second : std::string("default");
            piece.record.CurrentRow = object->dataInt("CurrentRow", 0);
            piece.record.CurrentColumn = object->dataInt("CurrentColumn", 0);
            // A piece with no image at all counts as present; only an image that exists and is
            // disabled marks it as captured.
            piece.imageEnabled = !object->image || object->image->enabled;
            board.pieces(side).push_back(piece);
        }
    }
    // Runs after both sides are filled in, so that it sees the complete board.
    markStartSquares(board);
    return board;
}

}  // namespace kl
