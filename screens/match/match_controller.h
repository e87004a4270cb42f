#pragma once
// The match screen's controller: it wires the three parts of a match and runs the screen's
// timers. The `Match` holds the game, the `Opponent` brings the other side's doings and
// carries the own ones, the `MatchView` draws what the match says and turns clicks into
// calls here. It also owns what ends a match on this device: the result with its coins,
// leaving, quitting, staying away and the rematch.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/controller.h"
#include "screens/match/match.h"
#include "screens/match/match_account.h"
#include "screens/match/match_setup.h"
#include "screens/match/match_view.h"
#include "screens/match/opponent.h"
#include "session/controller_context.h"
#include "session/main_menu_link.h"
#include "session/store_texts.h"

namespace kl {

class MatchController final : public Controller, public OpponentEvents, public MatchViewInput {
  public:
    using OpponentFactory = MatchSetup::OpponentFactory;

    static const std::array<const char*, 16> kPhrases;
    static constexpr double kShowFinishRoundDelay = 1.5;
    static constexpr double kResultsAfter = 5.0;
    // The result's coins and account record follow the result after this long.
    static constexpr double kResultSettledAfter = 2.0;
    // The status line while this device cannot reach the store.
    static constexpr const char* kCannotReachStore = kStoreUnreachable;

    // `canvas` is the match screen made from its template, `widgets` found on it; the
    // controller lives on it and plays the match `setup` describes.
    MatchController(const ControllerContext& context, MainMenuLink& menu, ScreenObject& canvas,
                    MatchWidgets widgets, MatchSetup setup);

    // The creation of the match screen: resets what an earlier match left, sets up the
    // board, gives the first turn to the name that sorts first and starts the once-a-second
    // step.
    void start();

    ScreenObject& canvas() { return canvas_; }
    const Match& match() const override { return match_; }
    const MatchView& view() const { return view_; }
    // The game as PGN once the match has a result; empty before.
    const std::string& gameRecord() const { return gameRecord_; }

    enum class Rematch { NotAsked, Waiting, Agreed, Refused };
    Rematch rematch() const { return rematch_; }

    // Who follows the screen (the bots' summaries): a result shown, an opponent's phrase
    // shown, and the new screen's controller when a rematch replaces this one. A rematch
    // hands them on.
    struct Listeners {
        std::function<void(const Match::Decided&)> resultShown;  // the moment it is decided
        std::function<void(const std::string&)> opponentPhraseShown;
        std::function<void(MatchController&)> restarted;
    };
    Listeners listeners;

    // Results count from here on: the delayed call 5 seconds after the start.
    void enableWinning() { match_.enableResults(); }
    // The results: the win or loss sequence with the message shown after "You Won\n".
    void iWon(const std::string& message) { startResult(true, message); }
    void iLost(const std::string& message) { startResult(false, message); }

    // The player's clicks (MatchViewInput).
    void pieceClicked(Side side, int pieceId) override;
    void squareClicked(int row, int column) override;
    void doneClicked() override;
    void leaveClicked() override;
    void leaveConfirmed() override;
    void leaveCancelled() override;
    void rematchClicked() override;
    void copyGameClicked() override;
    void chatClicked() override;
    void phraseClicked(const std::string& phrase) override;
    void showChat();
    void hideChat();

    // What the opponent says (OpponentEvents).
    bool opponentMoved(const Move& move) override;
    void opponentMoveOutdated() override;
    void opponentHandedOver() override;
    void opponentTimeRanOut() override;
    void opponentClock(int seconds) override;
    void opponentActive() override;
    void opponentSilent(int stepsLeft) override;
    void opponentPhrase(const std::string& phrase) override;
    void opponentLost() override;
    bool opponentLeft() override;
    void ownLossDeclared() override;
    void connectionChanged(bool reachable) override;
    void ownClockMayRun() override;
    void rematchWaiting() override;
    void rematchAgreed() override;
    void rematchRefused() override;

    void onApplicationFocus(bool hasFocus) override;
    void onApplicationQuit() override;
    // Escape closes the open panel (chat, leave confirmation); false when none was open.
    bool onBackPressed() override;

  private:
    void step();
    void showMove(const Move& move);
    void finishTurn();
    void startResult(bool won, const std::string& message);
    void settleResult(bool won);
    void keepGameRecord(bool won, const std::string& message);
    void afterQuitDelay();
    void restartMatch();

    ControllerContext context_;
    SessionState& session_;
    MainMenuLink& menu_;
    ScreenObject& canvas_;
    MatchView view_;
    Match match_;
    MatchAccount account_;
    std::unique_ptr<Opponent> opponent_;
    MatchSetup::Reopen reopen_;

    TimerHandle showFinishRoundTimer_;
    TimerHandle enableResultsTimer_;
    TimerHandle stepTimer_;
    TimerHandle afterQuitDelayTimer_;
    TimerHandle restartMatchTimer_;

    // The app lost focus during this match and has not regained it yet.
    bool didILeave_ = false;
    Rematch rematch_ = Rematch::NotAsked;
    int dots_ = 1;
    std::string gameRecord_;
};

}  // namespace kl
