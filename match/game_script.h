#pragma once
// The match screen's controller. It holds the board model of the match and puts the
// widgets on top of the chess rules: move markers, square highlights, taken-pieces rows,
// sounds and the pieces' slides.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "match/match_flags.h"
#include "platform/screen_object.h"
#include "platform/services.h"
#include "platform/timers.h"
#include "rules/board_model.h"

class GameScript : public Behaviour, public MatchFlags {
  public:
    // `canvas` is the match screen created from its template; the controller lives on it.
    GameScript(Services services, ScreenObject& canvas);

    // ---- Board set-up ----
    // Wires the pieces' clicks, marks the start squares and chooses the sides from the two
    // user names (this device is side 1 when its player's name sorts first).
    void setUpPiecesAndSides();
    // Wires the move markers to this device's side, finds the highlights and takes the
    // opponent's pieces out of play (clicks on them pass to the marker beneath).
    void setUpScreenForSide();
    // isp1 from the side choice.
    void setIsp1() { isp1 = isSide1_; }

    // ---- Check test on this match's board ----
    bool isP1StillInCheck(bool isTheKingChecking, int krow, int kcolumn);
    bool isP2StillInCheck(bool isTheKingChecking, int krow, int kcolumn);

    // ---- Selection: shows the piece's legal targets and publishes the selection ----
    void OnPieceClick1(int id) { selectPiece(Side::One, id); }
    void OnPieceClick2(int id) { selectPiece(Side::Two, id); }

    // ---- Execution: moves the current piece of the side to [row, column] ----
    void OnBoardImageClick1(int row, int column) { executeOnBoard(Side::One, row, column); }
    void OnBoardImageClick2(int row, int column) { executeOnBoard(Side::Two, row, column); }

    // Shows the Done button a while after the own move.
    void ShowFinishRound();

    // One fixed time step of both sides' slides.
    void slideStep(double stepSeconds);

    void hideAllMarkers();
    bool soundsOn() const;

    // ---- Fields ----
    BoardModel board;
    // The pieces' screen objects, indexed by piece id like board.BoardP1Pieces / P2.
    std::vector<ScreenObject*> P1PieceObjects;
    std::vector<ScreenObject*> P2PieceObjects;
    // Rows and columns 1 to 8.
    std::array<std::array<ScreenObject*, 9>, 9> BoardImages{};
    std::array<std::array<ScreenObject*, 9>, 9> BoardHighlights{};

    bool isp1 = false;
    bool canMoveAPiece1 = false;
    bool canMoveAPiece2 = false;
    bool didFirstMove = false;
    std::optional<int> currentPiece1;
    std::optional<int> currentPiece2;
    std::optional<int> pieceToMove1;
    std::optional<int> pieceToMove2;
    Vec2 positionToMoveTo1;
    Vec2 positionToMoveTo2;

    std::vector<ScreenObject*> P1TakenPieces;
    std::vector<ScreenObject*> P2TakenPieces;
    std::vector<std::string> P1Images;  // pictures by kind number 0..6
    std::vector<std::string> P2Images;
    int P1TakenIndex = 0;
    int P2TakenIndex = 0;

    ScreenObject* clickSfx = nullptr;
    ScreenObject* movePieceSfx = nullptr;
    ScreenObject* FinishRoundButton = nullptr;
    ScreenObject* DoneReminderAnim = nullptr;
    ScreenObject* CheckText = nullptr;
    ScreenObject* CheckTextShadow = nullptr;

    Timers& timers() { return timers_; }
    ScreenObject& canvas() { return canvas_; }

    // Colours of the last move's squares.
    static constexpr const char* kFromSquareColour = "#FFD700";
    static constexpr const char* kToSquareColour = "#FFA500";
    static constexpr double kShowFinishRoundDelay = 1.5;

  private:
    void selectPiece(Side side, int id);
    void executeOnBoard(Side side, int row, int column);
    void showHighlight(int row, int column, const char* colour);
    void readPieces(const char* container, Side side);
    void readPictures(const char* container, std::vector<std::string>& out);
    void readTakenRow(const char* container, std::vector<ScreenObject*>& out);
    std::vector<ScreenObject*>& pieceObjects(Side side) {
        return side == Side::One ? P1PieceObjects : P2PieceObjects;
    }

    Services services_;
    ScreenObject& canvas_;
    Timers timers_;
    bool isSide1_ = false;
};

// Sets a label and its shadow label (the object named "<name>Shadow" beside it) to the
// same text.
void setTextWithShadow(ScreenObject* label, ScreenObject* shadow, const std::string& text);
