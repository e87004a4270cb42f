#pragma once
// The match screen as the player sees it: it draws what the match says (the board's pieces,
// markers and last-move squares, the taken rows, the lines, the clock, the Done button, the
// result box, the chat and the two speech bubbles) and turns clicks (and, through
// `PieceDrag`, drags) into calls of its `MatchViewInput`. It decides nothing about the game.

#include <optional>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/scroll_view.h"
#include "platform/services.h"
#include "platform/timers.h"
#include "rules/move.h"
#include "screens/match/match_widgets.h"

namespace kl {

// What the player's clicks ask for.
class MatchViewInput {
  public:
    virtual ~MatchViewInput() = default;
    virtual void pieceClicked(Side side, int pieceId) = 0;
    virtual void squareClicked(int row, int column) = 0;
    virtual void doneClicked() = 0;
    virtual void leaveClicked() = 0;
    virtual void leaveConfirmed() = 0;
    virtual void leaveCancelled() = 0;
    virtual void rematchClicked() = 0;
    virtual void copyGameClicked() = 0;
    virtual void chatClicked() = 0;
    virtual void phraseClicked(const std::string& phrase) = 0;
};

class MatchView {
  public:
    static constexpr const char* kFromSquareColour = "#FFD700";
    static constexpr const char* kToSquareColour = "#FFA500";
    static constexpr Color kYourTurnColour{255, 235, 4, 255};
    // The last seconds of a turn: the clock turns red and ticks.
    static constexpr int kLastSeconds = 10;
    static constexpr Color kLastSecondsColour{255, 90, 95, 255};
    static constexpr double kTimeUpShown = 2.0;
    static constexpr double kOwnPhraseShown = 2.0;
    static constexpr double kOpponentPhraseShown = 3.0;
    static constexpr double kCopiedShown = 1.5;
    static constexpr float kLiftedPieceAlpha = 0.35f;

    // The view lives on the screen whose `timers` it uses.
    MatchView(const Services& services, Timers& timers, MatchWidgets widgets);
    MatchView(const MatchView&) = delete;
    MatchView& operator=(const MatchView&) = delete;

    const MatchWidgets& widgets() const { return w_; }

    // Wires every click; the markers go to the own side's moves, the opponent's pieces let
    // clicks through to the markers beneath. The phrase buttons are made here.
    void wire(MatchViewInput& input, Side mySide, const std::vector<std::string>& phrases);
    // The board turned for side 2 when the player asked for it, and each name, taken row
    // and bubble in the strip beside its player's pieces.
    void arrangeSides(const BoardModel& board, Side mySide);
    bool boardTurned() const { return boardTurned_; }
    void showNames(const std::string& me, const std::string& enemy, Side mySide);
    // What an earlier match may have left: lines, panels, taken rows.
    void reset();

    // The board
    void showSelection(int pieceId, const Piece& piece, const SquareList& targets);
    // The own piece picked up (its targets shown), if any.
    std::optional<int> selectedPiece() const { return selectedPiece_; }
    void hideMarkers();
    // The square of a king in check marked, on both devices; none when no king is attacked.
    void showCheck(const BoardModel& board);

    // Dragging an own piece (see piece_drag.h): which own piece an object is, the square
    // under a canvas point, whether a square is one of the picked-up piece's targets.
    std::optional<int> ownPieceOf(const ScreenObject* object) const;
    std::optional<SquareCode> squareAt(Vec2 point) const;
    bool isTarget(SquareCode square) const;
    // The piece follows the pointer (a copy of it does, the piece itself dims on its square)
    // until it is dropped back; a piece that slides on after a drop starts from the point.
    void liftPiece(int pieceId, Vec2 point);
    void moveLifted(Vec2 point);
    void dropLifted();
    std::optional<int> liftedPiece() const { return lifted_; }
    void placeSliding(Side side, Vec2 point);
    void hideHighlights();
    // An applied move of either side: the sound, the slide, the last-move squares and a
    // capture in the mover's taken row.
    void showMove(const Move& move, const BoardModel& after);
    void showMoveList(const std::vector<std::string>& rows);
    // One fixed time step of both sides' slides.
    void slideStep(double stepSeconds);
    bool sliding(Side side) const { return slides_[index(side)].has_value(); }

    // The lines
    void setTurnLine(const std::string& text, std::optional<Color> colour = std::nullopt);
    void showClock(std::optional<int> seconds);
    // The status line: a warning ("Check!", the opponent's absence) in the alert colour, the
    // store's state in the neutral one (the template's "alertColor" and "neutralColor").
    enum class Tone { Alert, Neutral };
    void setStatus(const std::string& text, Tone tone = Tone::Alert);
    const std::string& status() const { return w_.checkText.get(); }
    void showTimeUp();

    // Done: offered a while after the own move, withdrawn as the turn ends.
    void offerDone();
    void withdrawDone();
    void hideDone();
    bool doneOffered() const { return doneOffered_; }

    // The end
    void clearMatchLines();
    void showResult(const std::string& text, const std::string& coinsLine, bool offerRematch);
    // The box's text, its font made small enough for all its lines to fit the box.
    void setResultText(const std::string& text);
    // "Copied" on the Copy PGN button for a moment.
    void showCopied();
    void setCoinsLine(const std::string& line);
    void hideRematch();
    void askLeave();
    void closeLeave();
    bool leaveAsked() const;

    // The chat
    void showChat();
    void hideChat();
    bool chatOpen() const { return w_.chatPanel->activeSelf(); }
    void showOwnPhrase(const std::string& phrase);
    // The opponent's phrase; an empty one only clears the bubble's text.
    void showOpponentPhrase(const std::string& phrase);

    void playClick();
    // One of the match's sounds, when sounds are on.
    void playSound(GameSound sound);
    void markChanged() { services_.scene.markChanged(); }

  private:
    struct Slide {
        int pieceId;
        Vec2 to;
    };
    static std::size_t index(Side side) { return side == Side::One ? 0 : 1; }
    bool soundsOn() const;
    void showHighlight(SquareCode square, const char* colour);
    void writeCoordinates();
    void setChatButtonLook(bool open);

    Services services_;
    Timers& timers_;
    MatchWidgets w_;
    ScrollView* moveList_;
    std::array<std::optional<Slide>, 2> slides_;
    std::array<int, 2> takenCount_{};
    Side mySide_ = Side::One;
    std::optional<int> selectedPiece_;
    std::optional<int> lifted_;
    bool boardTurned_ = false;
    bool doneOffered_ = false;
    // The clock last shown, so that a second is ticked once however often it is read.
    int shownClock_ = -1;
    Vec3 enemyMessageRest_;
    Vec3 ownMessageRest_;
    Vec3 chatLabelRest_;
    TimerHandle hideTimeUp_;
    TimerHandle hideOwnPhrase_;
    TimerHandle hideCopied_;
    int resultFontSize_;
    std::string copyCaption_;
    Color statusAlert_;
    Color statusNeutral_;
};

}  // namespace kl
