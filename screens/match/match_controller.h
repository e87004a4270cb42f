#pragma once
// The match screen's controller. It holds the board model of the match, puts the widgets on
// top of the chess rules (move markers, square highlights, taken-pieces rows, sounds, slides)
// and plays the match with the other device through the two match records: the start and the
// hand-over of turns, the once-a-second loop, the result, the rematch, leaving, and the quick
// chat. Both sides run the same code: the operations of a side take it as a parameter.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/controller.h"
#include "platform/scroll_view.h"
#include "records/game_user.h"
#include "records/read_result.h"
#include "records/user.h"
#include "rules/board_model.h"
#include "screens/match/move_notation.h"
#include "screens/match/side_state.h"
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

    // Selection: shows the legal targets of the side's piece and publishes the selection.
    void onPieceClick(Side side, int id);
    // Execution: moves the side's current piece to [row, column].
    void onBoardImageClick(Side side, int row, int column);
    // A move of the side's piece as its match record brings it: the piece becomes the
    // side's current piece and is moved to [row, column].
    void playMove(Side side, int pieceId, int row, int column);

    // Turns
    void finishButton();
    void enableWinning() { canIWin_ = true; }

    // The loop
    void syncTick();
    void applyEnemyRecord(const GameUser& record);

    // The end
    void iWon(const std::string& message) { startResult(true, message); }
    void iLost(const std::string& message) { startResult(false, message); }
    void onQuitPressed();
    void yesLeave();
    void noLeave();
    void onRematchClick();
    void onApplicationFocus(bool hasFocus) override;
    void onApplicationQuit() override;

    // Quick chat
    static const std::array<const char*, 16> kPhrases;
    void showChat();
    void hideChat();
    void sendMessageNow(const std::string& msg);
    void enemyNewMessage(const std::string& msg);

    // Escape: closes the open panel (chat, leave confirmation). False when none was open.
    bool closeOpenPanel();
    bool onBackPressed() override { return closeOpenPanel(); }

    // One fixed time step of both sides' slides.
    void slideStep(double stepSeconds);

    // What the bots and tests read of the match.
    ScreenObject& canvas() { return canvas_; }
    Side mySide() const { return isp1_ ? Side::One : Side::Two; }
    Side sideToMove() const { return isp1Turn_ ? Side::One : Side::Two; }
    const BoardModel& board() const { return board_; }
    const SideState& sideState(Side side) const { return sides_[index(side)]; }
    bool isInCheck() const { return isInCheck_; }
    // The board is drawn turned (side 2 at the bottom); clicks reach the same squares.
    bool boardTurned() const { return boardTurned_; }
    // The moves made so far, both sides, with the passes of turns that ran out.
    const std::vector<MoveRecord>& moves() const { return moves_; }
    // The game as PGN once the match has a result; empty before.
    const std::string& gameRecord() const { return gameRecord_; }
    bool didFirstMove() const { return didFirstMove_; }
    bool enemyWantsToRematch() const { return enemyWantsToRematch_; }
    bool restartPending() const { return timers_.isInvoking(restartMatchTimer_); }
    const std::string& enemyCurrentMessage() const { return enemyCurrentMessage_; }
    const std::string& gameLink() const { return gameLink_; }
    // The widgets they click or look at; rows and columns 1 to 8.
    ScreenObject* marker(int row, int column) const { return boardImages_[row][column]; }
    ScreenObject* highlight(int row, int column) const { return boardHighlights_[row][column]; }
    ScreenObject* finishRoundButton() const { return finishRoundButton_; }
    ScreenObject* rematchButton() const { return rematchButton_; }
    ScreenObject* chatButton() const { return chatButton_; }
    ScreenObject* phraseGrid() const { return gridParent_; }
    ScreenObject* selectedSquare() const { return selectedSquare_; }
    ScrollView* moveList() const { return moveList_; }
    // How many moves this device made and how many of the opponent's it applied, for
    // the bots' summaries.
    int movesMade() const { return movesMade_; }
    int movesApplied() const { return movesApplied_; }
    int phrasesSeen() const { return phrasesSeen_; }
    // The result once decided: won or lost and the message shown after "You Won\n". A
    // decided match runs no more loop steps.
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
    // The last seconds of a turn: the clock turns red and ticks.
    static constexpr int kLastSeconds = 10;
    static constexpr Color kLastSecondsColour{255, 90, 95, 255};
    static constexpr double kTimeUpShown = 2.0;
    static constexpr double kOwnPhraseShown = 2.0;
    // Reads in a row that find the opponent's match record gone before it counts as left.
    static constexpr int kMissingReadsToLeave = 3;

  private:
    static std::size_t index(Side side) { return side == Side::One ? 0 : 1; }
    SideState& sideOf(Side side) { return sides_[index(side)]; }
    // "isp1Turn" as "it is this side's turn".
    bool isTurnOf(Side side) const { return (side == Side::One) == isp1Turn_; }
    void setTurnTo(Side side) { isp1Turn_ = side == Side::One; }

    // Board set-up
    // Wires the pieces' clicks, marks the start squares and chooses the sides from the two
    // user names (this device is side 1 when its player's name sorts first).
    void setUpPiecesAndSides();
    // Wires the move markers to this device's side, finds the highlights and takes the
    // opponent's pieces out of play (clicks on them pass to the marker beneath).
    void setUpScreenForSide();
    void hideAllMarkers();
    void showHighlight(int row, int column, const char* colour);
    void readPieces(const char* container, Side side);
    void readPictures(const char* container, Side side);
    void readTakenRow(const char* container, Side side);
    ScreenObject* find(const char* name) const { return canvas_.findDescendant(name); }
    void defineOperations();

    void readWidgets();
    // The board turned for side 2 when the player asked for it, and each name, taken row
    // and speech bubble in the strip beside its player's pieces.
    void arrangeSides();
    void showNames();
    void swapPositions(ScreenObject* a, ScreenObject* b);
    void showClock(int seconds);
    void showTimeUp();
    void noteEnemyRecordMissing(ReadResult why);
    void noteEnemyAccount(const User& account);
    // The opponent is taken as gone: the win with "Enemy left!"; `markLoss` also marks the
    // loss in the opponent's record, for it to find on its return.
    void enemyLeft(bool markLoss);
    void markEnemyLost();
    void clearMatchLines();
    void applyResultCoins();
    std::string resultCoinsLine() const;
    void keepGameRecord(bool won, const std::string& message);
    void copyGameRecord();
    void noteMove(const BoardModel& before, Side side, int id, int row, int column);
    void showMoveList();
    void showOwnMessage(const std::string& msg);
    void showFinishRound();
    void handOver(Side side);
    void canSwitchTurnNow(Side side) { sideOf(side).setCanSwitchTurn(true); }
    void ownTurnTick();
    void waitingTick();
    void watchEnemyTurn(const GameUser& record);
    void beginOwnTurn();
    // False when the rules refuse the move the opponent's record carries.
    bool applyEnemyMove(const GameUser& record);
    bool probeForLegalMove();
    void startResult(bool won, const std::string& message);
    void showResult(bool won, const std::string& message);
    void afterQuitDelay();
    void checkEnemyRematch();
    void enemyDoesNotWantToPlay();
    void restartMatch();
    void addMessages();
    void playEnemyMessageAnimations();
    void setTurnLine(const std::string& text, Color colour);
    void setTimerText(const std::string& text);
    void setCheckText(const std::string& text);
    void setChatButtonLook(bool open);
    bool soundsOn() const;
    bool friendly() const;
    void playClick();
    void writeOwnMatchRecord();
    void writeOwnAccountRecord();
    void deleteOwnMatchRecord();

    ControllerContext context_;
    SessionState& session_;
    MainMenuLink& menu_;
    ScreenObject& canvas_;

    BoardModel board_;
    // Indexed by side: side 1 first.
    std::array<SideState, 2> sides_;
    // Rows and columns 1 to 8.
    std::array<std::array<ScreenObject*, 9>, 9> boardImages_{};
    std::array<std::array<ScreenObject*, 9>, 9> boardHighlights_{};

    bool isp1_ = false;
    bool isp1Turn_ = true;
    bool canIWin_ = false;
    bool didFirstMove_ = false;
    bool isInCheck_ = false;
    bool didILeave_ = false;
    bool enemyWantsToRematch_ = false;
    int dots_ = 1;
    float myRoundTimer_ = 90;
    float timeAfk_ = 25;
    int lastEnemyTime_ = 0;
    int startingCoins_ = 0;
    std::string enemyCurrentMessage_;
    std::optional<GameUser> enemyUser_;
    std::string gameLink_;
    std::string mainLink_;

    ScreenObject* clickSfx_ = nullptr;
    ScreenObject* movePieceSfx_ = nullptr;
    ScreenObject* finishRoundButton_ = nullptr;
    ScreenObject* doneReminderAnim_ = nullptr;
    ScreenObject* checkText_ = nullptr;
    ScreenObject* checkTextShadow_ = nullptr;
    ScreenObject* timerText_ = nullptr;
    ScreenObject* timerTextShadow_ = nullptr;
    ScreenObject* myTurnText_ = nullptr;
    ScreenObject* myTurnTextShadow_ = nullptr;
    ScreenObject* enemyNameText_ = nullptr;
    ScreenObject* enemyNameTextShadow_ = nullptr;
    ScreenObject* rematchButton_ = nullptr;
    ScreenObject* leaveConfirmationAnim_ = nullptr;
    ScreenObject* winOrLosePanel_ = nullptr;
    ScreenObject* winOrLoseText_ = nullptr;
    ScreenObject* winOrLoseShadowText_ = nullptr;
    ScreenObject* chatPanel_ = nullptr;
    ScreenObject* chatButton_ = nullptr;
    ScreenObject* gridParent_ = nullptr;
    ScreenObject* enemyMessageAnim_ = nullptr;
    ScreenObject* enemyMessageText_ = nullptr;
    ScreenObject* enemyMessageTextShadow_ = nullptr;
    ScreenObject* ownMessageAnim_ = nullptr;
    ScreenObject* ownMessageText_ = nullptr;
    ScreenObject* ownMessageTextShadow_ = nullptr;
    ScreenObject* myNameText_ = nullptr;
    ScreenObject* myNameTextShadow_ = nullptr;
    ScreenObject* tickSfx_ = nullptr;
    ScreenObject* timeUpNotice_ = nullptr;
    ScreenObject* selectedSquare_ = nullptr;
    ScreenObject* resultCoinsText_ = nullptr;
    ScreenObject* copyGameButton_ = nullptr;
    ScrollView* moveList_ = nullptr;
    Vec3 enemyMessageRest_;
    Vec3 ownMessageRest_;

    TimerHandle showFinishRoundTimer_;
    TimerHandle enableWinningTimer_;
    // Indexed by side, like sides_.
    std::array<TimerHandle, 2> canSwitchTurnNowTimers_;
    TimerHandle syncTickTimer_;
    TimerHandle afterQuitDelayTimer_;
    TimerHandle checkEnemyRematchTimer_;
    TimerHandle restartMatchTimer_;
    TimerHandle hideTimeUpTimer_;
    TimerHandle hideOwnMessageTimer_;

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
    bool resultCoinsApplied_ = false;
    bool boardTurned_ = false;
    // The clock last shown, so that a second is ticked once however often it is read.
    int shownClock_ = -1;
    // The opponent's clock as last read during its turn; none until read in this wait.
    std::optional<int> enemyClockSeen_;
    int enemyMissingReads_ = 0;
    bool enemySeenOnline_ = false;
    int enemyOfflineSteps_ = 0;
    std::vector<MoveRecord> moves_;
    std::string gameRecord_;
};

// Sets a label and its shadow label to the same text.
void setTextWithShadow(ScreenObject* label, ScreenObject* shadow, const std::string& text);

}  // namespace kl
