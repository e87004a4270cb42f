#pragma once
// The match screen's controller. It holds the board model of the match, puts the widgets on
// top of the chess rules (move markers, square highlights, taken-pieces rows, sounds, slides)
// and plays the match with the other device through the two match records: the start and the
// hand-over of turns, the once-a-second loop, the result, the rematch, leaving, and the quick
// chat. Both sides run the same code; the operations named by side are thin wrappers.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/controller.h"
#include "records/game_user.h"
#include "rules/board_model.h"
#include "session/controller_context.h"
#include "session/main_menu_link.h"

namespace kl {

class MatchController : public Controller {
  public:
    // `canvas` is the match screen created from its template; the controller lives on it.
    MatchController(const ControllerContext& context, MainMenuLink& menu, ScreenObject& canvas);

    // The creation of the match screen: resets what an earlier match left, sets up the
    // board, gives the first turn to the name that sorts first, writes the first match record
    // and starts the loop.
    void start();

    // Board set-up
    // Wires the pieces' clicks, marks the start squares and chooses the sides from the two
    // user names (this device is side 1 when its player's name sorts first).
    void setUpPiecesAndSides();
    // Wires the move markers to this device's side, finds the highlights and takes the
    // opponent's pieces out of play (clicks on them pass to the marker beneath).
    void setUpScreenForSide();

    // Check test on this match's board
    bool isP1StillInCheck(bool isTheKingChecking, int krow, int kcolumn);
    bool isP2StillInCheck(bool isTheKingChecking, int krow, int kcolumn);

    // Selection: shows the piece's legal targets and publishes the selection
    void onPieceClick1(int id) { selectPiece(Side::One, id); }
    void onPieceClick2(int id) { selectPiece(Side::Two, id); }

    // Execution: moves the current piece of the side to [row, column]
    void onBoardImageClick1(int row, int column) { executeOnBoard(Side::One, row, column); }
    void onBoardImageClick2(int row, int column) { executeOnBoard(Side::Two, row, column); }

    // Turns
    void showFinishRound();
    void finishButton();
    void forP1() { handOver(Side::One); }
    void forP2() { handOver(Side::Two); }
    void canSwitchTurnNow1() { canSwitchTurnP1 = true; }
    void canSwitchTurnNow2() { canSwitchTurnP2 = true; }
    void enableWinning() { canIWin = true; }

    // The loop
    void syncTick();
    void applyEnemyRecord(const GameUser& record);
    void watchEnemyTurn(const GameUser& record);

    // The end
    void iWon(const std::string& message) { startResult(true, message); }
    void iLost(const std::string& message) { startResult(false, message); }
    void onQuitPressed();
    void yesLeave();
    void noLeave();
    void afterQuitDelay();
    void onRematchClick();
    void checkEnemyRematch();
    void enemyDoesNotWantToPlay();
    void restartMatch();
    void onApplicationFocus(bool hasFocus) override;
    void onApplicationQuit() override;

    // Quick chat
    static const std::array<const char*, 16> kPhrases;
    void addMessages();
    void showChat();
    void hideChat();
    void sendMessageNow(const std::string& msg);
    void enemyNewMessage(const std::string& msg);
    void playEnemyMessageAnimations();

    // Escape: closes the open panel (chat, leave confirmation). False when none was open.
    bool closeOpenPanel();
    bool onBackPressed() override { return closeOpenPanel(); }

    // One fixed time step of both sides' slides.
    void slideStep(double stepSeconds);

    void hideAllMarkers();
    bool soundsOn() const;
    bool friendly() const;

    // Fields
    BoardModel board;
    // The pieces' screen objects, indexed by piece id like board.BoardP1Pieces / P2.
    std::vector<ScreenObject*> p1PieceObjects;
    std::vector<ScreenObject*> p2PieceObjects;
    // Rows and columns 1 to 8.
    std::array<std::array<ScreenObject*, 9>, 9> boardImages{};
    std::array<std::array<ScreenObject*, 9>, 9> boardHighlights{};

    bool testing = false;
    bool isp1 = false;
    bool isp1Turn = true;
    bool canMoveAPiece1 = false;
    bool canMoveAPiece2 = false;
    bool canSwitchTurnP1 = false;
    bool canSwitchTurnP2 = false;
    bool canIWin = false;
    bool didFirstMove = false;
    bool isInCheck = false;
    bool didILeave = false;
    bool enemyWantsToRematch = false;
    int dots = 1;
    float myRoundTimer = 90;
    float timeAfk = 25;
    int lastEnemyTime = 0;
    int startingCoins = 0;
    std::string enemyCurrentMessage;
    std::optional<GameUser> enemyUser;
    std::string gameLink;
    std::string mainLink;

    std::optional<int> currentPiece1;
    std::optional<int> currentPiece2;
    std::optional<int> pieceToMove1;
    std::optional<int> pieceToMove2;
    Vec2 positionToMoveTo1;
    Vec2 positionToMoveTo2;

    std::vector<ScreenObject*> p1TakenPieces;
    std::vector<ScreenObject*> p2TakenPieces;
    std::vector<std::string> p1Images;  // pictures by kind number 0..6
    std::vector<std::string> p2Images;
    int p1TakenIndex = 0;
    int p2TakenIndex = 0;

    ScreenObject* clickSfx = nullptr;
    ScreenObject* movePieceSfx = nullptr;
    ScreenObject* finishRoundButton = nullptr;
    ScreenObject* doneReminderAnim = nullptr;
    ScreenObject* checkText = nullptr;
    ScreenObject* checkTextShadow = nullptr;
    ScreenObject* timerText = nullptr;
    ScreenObject* timerTextShadow = nullptr;
    ScreenObject* myTurnText = nullptr;
    ScreenObject* myTurnTextShadow = nullptr;
    ScreenObject* enemyNameText = nullptr;
    ScreenObject* enemyNameTextShadow = nullptr;
    ScreenObject* rematchButton = nullptr;
    ScreenObject* leaveConfirmationAnim = nullptr;
    ScreenObject* winOrLosePanel = nullptr;
    ScreenObject* winOrLoseText = nullptr;
    ScreenObject* winOrLoseShadowText = nullptr;
    ScreenObject* chatPanel = nullptr;
    ScreenObject* chatButton = nullptr;
    ScreenObject* gridParent = nullptr;
    ScreenObject* enemyMessageAnim = nullptr;
    ScreenObject* enemyMessageText = nullptr;
    ScreenObject* enemyMessageTextShadow = nullptr;

    ScreenObject& canvas() { return canvas_; }
    // How many moves this device made and how many of the opponent's it applied, for
    // the bots' summaries.
    int movesMade() const { return movesMade_; }
    int movesApplied() const { return movesApplied_; }
    int phrasesSeen() const { return phrasesSeen_; }
    // The result once decided: won or lost and the message shown after "You Won\n".
    struct Result {
        bool won = false;
        std::string reason;
    };
    const std::optional<Result>& result() const { return result_; }
    // Called when a result has been shown, with it (the bots' summaries listen here).
    std::function<void(const Result&)> onResultShown;
    // Called with the new match screen's controller when a rematch replaces this one.
    std::function<void(MatchController&)> onRestarted;

    // Colours of the last move's squares and of the own turn line.
    static constexpr const char* kFromSquareColour = "#FFD700";
    static constexpr const char* kToSquareColour = "#FFA500";
    static constexpr Color kYourTurnColour{255, 235, 4, 255};
    static constexpr double kShowFinishRoundDelay = 1.5;
    static constexpr float kTurnSeconds = 90;
    static constexpr float kPatience = 25;
    static constexpr float kAbsenceWarningFrom = 19;
    static constexpr double kHandOverBlock = 3.0;
    static constexpr int kCoinsPerMatch = 100;

  private:
    Side mySide() const { return isp1 ? Side::One : Side::Two; }
    bool& canMoveAPiece(Side side) { return side == Side::One ? canMoveAPiece1 : canMoveAPiece2; }
    bool& canSwitchTurn(Side side) { return side == Side::One ? canSwitchTurnP1 : canSwitchTurnP2; }
    std::optional<int>& currentPiece(Side side) {
        return side == Side::One ? currentPiece1 : currentPiece2;
    }
    std::optional<int>& pieceToMove(Side side) {
        return side == Side::One ? pieceToMove1 : pieceToMove2;
    }
    Vec2& positionToMoveTo(Side side) {
        return side == Side::One ? positionToMoveTo1 : positionToMoveTo2;
    }
    std::vector<ScreenObject*>& pieceObjects(Side side) {
        return side == Side::One ? p1PieceObjects : p2PieceObjects;
    }
    // The row a side's captures go to, its next free place and the pictures it shows.
    std::vector<ScreenObject*>& takenRow(Side side) {
        return side == Side::One ? p1TakenPieces : p2TakenPieces;
    }
    int& takenIndex(Side side) { return side == Side::One ? p1TakenIndex : p2TakenIndex; }
    const std::vector<std::string>& pictures(Side side) const {
        return side == Side::One ? p1Images : p2Images;
    }
    // "isp1Turn" as "it is this side's turn".
    bool isTurnOf(Side side) const { return (side == Side::One) == isp1Turn; }
    void setTurnTo(Side side) { isp1Turn = side == Side::One; }

    void selectPiece(Side side, int id);
    void executeOnBoard(Side side, int row, int column);
    void showHighlight(int row, int column, const char* colour);
    void readPieces(const char* container, Side side);
    void readPictures(const char* container, std::vector<std::string>& out);
    void readTakenRow(const char* container, std::vector<ScreenObject*>& out);
    ScreenObject* find(const char* name) const { return canvas_.findDescendant(name); }
    void defineOperations();

    void handOver(Side side);
    void ownTurnTick();
    void waitingTick();
    void beginOwnTurn();
    // False when the rules refuse the move the opponent's record carries.
    bool applyEnemyMove(const GameUser& record);
    bool probeForLegalMove();
    void startResult(bool won, const std::string& message);
    void showResult(bool won, const std::string& message);
    void setTurnLine(const std::string& text, Color colour);
    void setTimerText(const std::string& text);
    void setCheckText(const std::string& text);
    void setChatButtonLook(bool open);
    void playClick();
    void writeOwnMatchRecord();
    void writeOwnAccountRecord();
    void deleteOwnMatchRecord();

    ControllerContext context_;
    SessionState& session_;
    MainMenuLink& menu_;
    ScreenObject& canvas_;
    int movesMade_ = 0;
    int movesApplied_ = 0;
    // The opponent's move last refused, logged once.
    std::optional<std::array<int, 3>> refusedMove_;
    // The opponent's record as last read before the own hand-over: until a different one
    // is read, the turn is not taken back (that record ended the opponent's last turn).
    std::optional<GameUser> handedOverOn_;
    int phrasesSeen_ = 0;
    std::optional<Vec3> chatLabelRest_;
    std::optional<Result> result_;
};

// Sets a label and its shadow label to the same text.
void setTextWithShadow(ScreenObject* label, ScreenObject* shadow, const std::string& text);

}  // namespace kl
