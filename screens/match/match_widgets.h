#pragma once
// Every widget of the match screen, found once when the screen is made. A template that
// lacks one fails there, naming it; afterwards every pointer here is set, so nothing that
// draws the match asks whether a widget exists.

#include <array>
#include <expected>
#include <string>
#include <vector>

#include "platform/screen_object.h"
#include "rules/board_model.h"

namespace kl {

// A label and the shadow label drawn behind it, which always gets the same text.
struct ShadowedLabel {
    ScreenObject* text = nullptr;
    ScreenObject* shadow = nullptr;

    void set(const std::string& value) const;
    const std::string& get() const { return text->label->text; }
};

// Indexed [row][column], rows and columns 1 to 8 (row 0 and column 0 unused).
using SquareWidgets = std::array<std::array<ScreenObject*, 9>, 9>;

struct MatchWidgets {
    // One side's pieces (indexed by piece id like the board model), the pictures of its
    // kinds by kind number, and the row of the pieces it took with its container.
    struct SideWidgets {
        std::vector<ScreenObject*> pieces;
        std::vector<std::string> pictures;
        ScreenObject* takenRow = nullptr;
        std::vector<ScreenObject*> takenPlaces;
    };

    // Indexed by side, side 1 first.
    std::array<SideWidgets, 2> sides;
    SideWidgets& side(Side s) { return sides[s == Side::One ? 0 : 1]; }
    const SideWidgets& side(Side s) const { return sides[s == Side::One ? 0 : 1]; }

    ScreenObject* board = nullptr;  // the squares' rows, each square holding its marker
    ScreenObject* highlightGrid = nullptr;
    SquareWidgets markers{};     // the move markers
    SquareWidgets highlights{};  // the last move's squares, four coloured edges each

    // The coordinates along the edges: files along the bottom from the left, ranks along the
    // left edge from the top.
    std::array<ScreenObject*, 8> fileLabels{};
    std::array<ScreenObject*, 8> rankLabels{};
    ScreenObject* checkSquare = nullptr;  // under a king in check
    ScreenObject* dragPiece = nullptr;    // the piece under the pointer while dragged

    ScreenObject* clickSfx = nullptr;
    ScreenObject* tickSfx = nullptr;

    ScreenObject* finishRoundButton = nullptr;  // Done
    ScreenObject* doneReminderAnim = nullptr;
    ShadowedLabel checkText;  // the status line: "Check!", absence warnings
    ShadowedLabel timerText;
    ShadowedLabel myTurnText;
    ShadowedLabel enemyNameText;
    ShadowedLabel myNameText;
    ScreenObject* timeUpNotice = nullptr;
    ScreenObject* selectedSquare = nullptr;

    ScreenObject* leaveButton = nullptr;
    ScreenObject* leaveConfirmationAnim = nullptr;
    ScreenObject* yesButton = nullptr;
    ScreenObject* noButton = nullptr;

    ScreenObject* winOrLosePanel = nullptr;
    ShadowedLabel winOrLoseText;
    ScreenObject* resultCoinsText = nullptr;
    ScreenObject* rematchButton = nullptr;
    ScreenObject* resultLeaveButton = nullptr;
    ScreenObject* copyGameButton = nullptr;
    ScreenObject* copyGameLabel = nullptr;  // its child 0

    ScreenObject* chatPanel = nullptr;
    ScreenObject* chatButton = nullptr;
    ScreenObject* chatIcon = nullptr;    // the chat button's child 0
    ScreenObject* chatLabel = nullptr;   // its child 1
    ScreenObject* gridParent = nullptr;  // holds the phrase buttons
    ScreenObject* enemyMessageAnim = nullptr;
    ShadowedLabel enemyMessageText;
    ScreenObject* ownMessageAnim = nullptr;
    ShadowedLabel ownMessageText;

    ScreenObject* moveList = nullptr;
    ScreenObject* moveListContent = nullptr;

    // Finds them all under the screen's root. Fails with "match screen template lacks
    // widget '<name>'" for a missing one, or names the part of it that is missing.
    static std::expected<MatchWidgets, std::string> find(ScreenObject& canvas);
};

// The board model as the template sets the pieces out (each piece's tag and square from its
// data, captured when its image is disabled), with the start squares marked.
BoardModel boardOf(const MatchWidgets& widgets);

}  // namespace kl
