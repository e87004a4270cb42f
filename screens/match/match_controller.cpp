// The match screen's controller: the creation of a match, the once-a-second step, the own
// turn and the opponent's, and the chat. The end of a match is match_controller_end.cpp.

#include "screens/match/match_controller.h"

#include "screens/match/piece_drag.h"
#include "session/player_notices.h"
#include "session/settings_keys.h"

namespace kl {

const std::array<const char*, 16> MatchController::kPhrases = {
    "Hello",       "Nice move",    "You're good!", "Thanks", "Lol",  "Good game",
    "Play again?", "Yes",          "No",           "Oops",   "Haha", "Bad move",
    "My bad",      "How are you?", "I'm fine",     "Good"};

// The members' order matters: `widgets` is moved into `view_`, so the board of `match_` is read
// back through `view_`, which must be built first.
MatchController::MatchController(const ControllerContext& context, MainMenuLink& menu,
                                 ScreenObject& canvas, MatchWidgets widgets, MatchSetup setup)
    : Controller(context.services),
      context_(context),
      session_(context.session),
      menu_(menu),
      canvas_(canvas),
      view_(services_, timers_, std::move(widgets)),
      match_(setup.mySide, boardOf(view_.widgets())),
      account_(session_, context_.store, context_.settings.mainLink, services_.settings,
               setup.offline),
      opponent_(setup.makeOpponent(timers_)),
      reopen_(std::move(setup.rematch)) {
    // The timers are only defined here; `start` and later events set them going.
    showFinishRoundTimer_ = timers_.define([this] { view_.offerDone(); });
    enableResultsTimer_ = timers_.define([this] { enableWinning(); });
    stepTimer_ = timers_.define([this] { step(); });
    afterQuitDelayTimer_ = timers_.define([this] { afterQuitDelay(); });
    restartMatchTimer_ = timers_.define([this] { restartMatch(); });
}

void MatchController::start() {
    Settings& settings = services_.settings;
    settings.setInt(settings_keys::MatchesPlayed,
                    settings.getInt(settings_keys::MatchesPlayed) + 1);
    const Side mine = match_.mySide();
    view_.wire(*this, mine, {kPhrases.begin(), kPhrases.end()});
    // Drags of the own pieces, heard on their container (the template has at least one).
    if (const auto& own = view_.widgets().side(mine).pieces; !own.empty()) {
        // One behaviour on the shared parent serves all own pieces, so the first piece is enough
        // to find it.
        own.front()->parent()->addBehaviour<PieceDrag>(view_, *this, mine);
    }
    context_.ads.ShowBannerAd();
    view_.reset();
    // Notes the starting coins before anything in the match can change them; the result line
    // counts from there.
    account_.start();
    menu_.setMenuEnabled(false);
    opponent_->prepare(*this);

    match_.start();
    // Until this fires, `Match::decide` refuses every result.
    timers_.invoke(enableResultsTimer_, kResultsAfter);
    view_.arrangeSides(match_.board(), mine);
    view_.showNames(session_.username, session_.enemyUsername, mine);
    if (mine == Side::One) {
        opponent_->begin();
        view_.showClock(match_.clock());
        view_.setTurnLine("Your Turn", MatchView::kYourTurnColour);
    } else {
        view_.showClock(match_.clock());
        view_.setTurnLine("Enemy Turn");
        // Side 2 starts as if it had just ended a turn. The state is already the opponent's turn,
        // so `handOver` adds no pass; it sets the clock to 90, and the opponent hears
        // `ownTurnEnded` before `begin`.
        finishTurn();
        opponent_->begin();
    }
    // The first step comes without delay, the rest a second apart.
    timers_.invokeRepeating(stepTimer_, 0.0, 1.0);
    view_.markChanged();
}

void MatchController::step() {
    if (match_.result()) {
        return;
    }
    opponent_->stepBegins();
    // True in the opponent's turn and also in side 1's first turn while its clock is held. The own
    // seconds are reset each time, so waiting costs nothing.
    if (!match_.ownClockRunning()) {
        view_.hideDone();
        match_.holdOwnClock();
        opponent_->waitingStep();
        return;
    }
    // "Check!" stays until the Done button is offered, and the connection line while it
    // holds; any other status line goes.
    if (view_.status() != "Check!" && view_.status() != kCannotReachStore) {
        view_.setStatus("");
    }
    // A turn starts at 90, so its first step shows 89 and the 90th reaches 0 and ends it.
    const int left = match_.countDown();
    opponent_->ownTurnStep(left);
    view_.showClock(match_.clock());
    if (left <= 0) {
        // The turn passes even when no move was made.
        view_.showTimeUp();
        finishTurn();
    }
}

void MatchController::pieceClicked(Side side, int pieceId) {
    if (side != match_.mySide()) {
        return;
    }
    // Nothing comes back in the opponent's turn, after the own move or once decided, so such
    // clicks change nothing.
    const auto targets = match_.select(pieceId);
    if (!targets) {
        return;
    }
    // The markers of an earlier pick go before the new ones are drawn.
    view_.hideMarkers();
    view_.playClick();
    opponent_->ownSelected(pieceId);
    // `select` succeeds only for a piece the board has, so the pointer may be followed here.
    view_.showSelection(pieceId, *match_.board().piece(side, pieceId), *targets);
}

void MatchController::squareClicked(int row, int column) {
    view_.hideHighlights();
    // A refused square leaves the piece picked up in `match_`, so another square can still be
    // tried.
    const auto move = match_.playOwn(SquareCode::of(row, column));
    if (!move) {
        return;
    }
    view_.hideMarkers();
    // Done is offered after a pause of 1.5 seconds, not with the move.
    timers_.invoke(showFinishRoundTimer_, kShowFinishRoundDelay);
    showMove(*move);
    opponent_->ownMoved(*move);
}

void MatchController::showMove(const Move& move) {
    view_.showMove(move, match_.board());
    view_.showMoveList(moveListRows(match_.moves()));
}

void MatchController::doneClicked() {
    finishTurn();
}

// Shared by the Done button, the clock running out and side 2's start.
void MatchController::finishTurn() {
    view_.playClick();
    view_.withdrawDone();
    // Must come before the clock, the list and the opponent's call: they show or rely on the new
    // turn, and `playOpponent` refuses moves until it is the opponent's.
    match_.handOver();
    view_.showClock(match_.clock());
    view_.showMoveList(moveListRows(match_.moves()));  // a turn that ran out: "--"
    opponent_->ownTurnEnded();
}

// False means the move was refused, and neither the board nor the screen has changed.
bool MatchController::opponentMoved(const Move& move) {
    const auto applied = match_.playOpponent(move);
    if (!applied) {
        return false;
    }
    view_.hideHighlights();
    showMove(*applied);
    return true;
}

void MatchController::opponentMoveOutdated() {
    view_.hideHighlights();
}

void MatchController::opponentHandedOver() {
    // Comes first, as it adds a pass for a turn without a move and sets the clock and check that
    // are shown below.
    const bool canMove = match_.beginOwnTurn();
    view_.showMoveList(moveListRows(match_.moves()));
    view_.setTurnLine("Your Turn", MatchView::kYourTurnColour);
    view_.showClock(match_.clock());
    if (match_.inCheck()) {
        view_.setStatus("Check!");
    }
    // What probing every piece for a move leaves behind: one click as the first piece is
    // picked up, no marker shown.
    const auto& pieces = match_.board().pieces(match_.mySide());
    if (std::ranges::any_of(pieces, [](const Piece& p) { return p.imageEnabled; })) {
        view_.playClick();
    }
    view_.hideMarkers();
    // The opponent is told that no move is left before the loss is declared here.
    opponent_->ownTurnBegan(!canMove);
    if (!canMove) {
        // No stalemate here: a side without a legal move has lost, in check or not.
        iLost("Checkmate");
    } else {
        notifyPlayer(services_, notice_texts::YourTurn);
    }
}

void MatchController::opponentTimeRanOut() {
    view_.showTimeUp();
}

void MatchController::opponentClock(int seconds) {
    // Goes through `match_`, so a late report cannot bring the clock back after the result.
    match_.showOpponentClock(seconds);
    view_.showClock(match_.clock());
}

void MatchController::opponentActive() {
    view_.setStatus("");
}

void MatchController::opponentSilent(int stepsLeft) {
    view_.setStatus("Enemy went offline " + std::to_string(stepsLeft));
}

void MatchController::connectionChanged(bool reachable) {
    if (!reachable) {
        view_.setStatus(kCannotReachStore, MatchView::Tone::Neutral);
    } else if (view_.status() == kCannotReachStore) {
        // The connection line may have replaced "Check!", so that is put back if the king was
        // attacked as the turn began and the own move is still to come. Any other status line is
        // left alone.
        view_.setStatus(match_.inCheck() && match_.mayMove() ? "Check!" : "");
    }
}

void MatchController::ownClockMayRun() {
    // Has no effect outside the own turn.
    match_.startOwnClock();
}

void MatchController::opponentPhrase(const std::string& phrase) {
    view_.showOpponentPhrase(phrase);
    // An empty phrase reaches the view but not the listener.
    if (!phrase.empty() && listeners.opponentPhraseShown) {
        listeners.opponentPhraseShown(phrase);
    }
}

void MatchController::chatClicked() {
    if (view_.chatOpen()) {
        hideChat();
    } else {
        showChat();
    }
}

void MatchController::showChat() {
    view_.playClick();
    view_.showChat();
}

void MatchController::hideChat() {
    view_.playClick();
    view_.hideChat();
}

void MatchController::phraseClicked(const std::string& phrase) {
    view_.playClick();
    opponent_->ownPhrase(phrase);
    hideChat();
    view_.showOwnPhrase(phrase);
}

bool MatchController::onBackPressed() {
    // One press closes one panel, the chat before the question about leaving.
    if (view_.chatOpen()) {
        hideChat();
        return true;
    }
    if (view_.leaveAsked()) {
        leaveCancelled();
        return true;
    }
    return false;
}

}  // namespace kl
