// The match screen's controller: finding its widgets, the creation of a match and the
// hand-over of turns.

#include "screens/match/match_controller.h"
#include "session/own_records.h"
#include "session/player_notices.h"

#include "records/user.h"
#include "session/settings_keys.h"

namespace kl {

MatchController::MatchController(const ControllerContext& context, MainMenuLink& menu,
                                 ScreenObject& canvas)
    : Controller(context.services),
      context_(context),
      session_(context.session),
      menu_(menu),
      canvas_(canvas) {
    readWidgets();
    mainLink_ = context_.settings.mainLink;
    defineOperations();
}

void MatchController::readWidgets() {
    readPieces("BoardP1Pieces", Side::One);
    readPieces("BoardP2Pieces", Side::Two);
    readPictures("P1Images", Side::One);
    readPictures("P2Images", Side::Two);
    readTakenRow("P1TakenPieces", Side::One);
    readTakenRow("P2TakenPieces", Side::Two);
    clickSfx_ = find("ClickSfx");
    movePieceSfx_ = find("MovePieceSfx");
    finishRoundButton_ = find("FinishRoundButton");
    doneReminderAnim_ = find("DoneReminderAnim");
    checkText_ = find("CheckText");
    checkTextShadow_ = find("CheckTextShadow");
    timerText_ = find("TimerText");
    timerTextShadow_ = find("TimerTextShadow");
    myTurnText_ = find("MyTurnText");
    myTurnTextShadow_ = find("MyTurnTextShadow");
    enemyNameText_ = find("EnemyNameText");
    enemyNameTextShadow_ = find("EnemyNameTextShadow");
    rematchButton_ = find("RematchButton");
    leaveConfirmationAnim_ = find("LeaveConfirmationAnim");
    winOrLosePanel_ = find("WinOrLosePanel");
    winOrLoseText_ = find("WinOrLoseText");
    winOrLoseShadowText_ = find("WinOrLoseTextShadow");
    chatPanel_ = find("ChatPanel");
    chatButton_ = find("ChatButton");
    gridParent_ = find("GridParent");
    enemyMessageAnim_ = find("EnemyMessageAnim");
    enemyMessageText_ = find("EnemyMessageText");
    enemyMessageTextShadow_ = find("EnemyMessageTextShadow");
    ownMessageAnim_ = find("OwnMessageAnim");
    ownMessageText_ = find("OwnMessageText");
    ownMessageTextShadow_ = find("OwnMessageTextShadow");
    myNameText_ = find("MyNameText");
    myNameTextShadow_ = find("MyNameTextShadow");
    tickSfx_ = find("TickSfx");
    timeUpNotice_ = find("TimeUpNotice");
    selectedSquare_ = find("SelectedSquare");
    resultCoinsText_ = find("ResultCoinsText");
    copyGameButton_ = find("CopyGameButton");
    // The bubbles rest where the template puts them, each over its player's strip.
    if (enemyMessageAnim_ != nullptr) {
        enemyMessageRest_ = enemyMessageAnim_->position();
    }
    if (ownMessageAnim_ != nullptr) {
        ownMessageRest_ = ownMessageAnim_->position();
    }
    ScreenObject* list = find("MoveList");
    ScreenObject* rows = find("MoveListContent");
    if (list != nullptr && rows != nullptr) {
        moveList_ = &list->addBehaviour<ScrollView>(
            *list, *rows, static_cast<float>(list->dataInt("rowHeight", 44)),
            static_cast<float>(list->dataInt("rowSpacing", 4)));
    }
}

void MatchController::defineOperations() {
    showFinishRoundTimer_ = timers_.define([this] { showFinishRound(); });
    enableWinningTimer_ = timers_.define([this] { enableWinning(); });
    canSwitchTurnNowTimers_ = {timers_.define([this] { canSwitchTurnNow(Side::One); }),
                               timers_.define([this] { canSwitchTurnNow(Side::Two); })};
    syncTickTimer_ = timers_.define([this] { syncTick(); });
    afterQuitDelayTimer_ = timers_.define([this] { afterQuitDelay(); });
    checkEnemyRematchTimer_ = timers_.define([this] { checkEnemyRematch(); });
    restartMatchTimer_ = timers_.define([this] { restartMatch(); });
    hideTimeUpTimer_ = timers_.define([this] {
        if (timeUpNotice_ != nullptr) {
            timeUpNotice_->setActive(false);
        }
    });
    hideOwnMessageTimer_ = timers_.define([this] {
        if (ownMessageAnim_ != nullptr && ownMessageAnim_->animator) {
            ownMessageAnim_->animator->play("Idle");
            ownMessageAnim_->setPosition(ownMessageRest_);
            services_.scene.markChanged();
        }
    });
    timers_.onFixedStep([this](double dt) { slideStep(dt); });

    auto wire = [](ScreenObject* object, std::function<void()> handler) {
        if (object != nullptr) {
            if (!object->button) {
                object->button.emplace();
            }
            object->button->onClick(std::move(handler));
        }
    };
    wire(finishRoundButton_, [this] { finishButton(); });
    wire(rematchButton_, [this] { onRematchClick(); });
    wire(find("LeaveButton"), [this] { onQuitPressed(); });
    wire(find("YesButton"), [this] { yesLeave(); });
    wire(find("NoButton"), [this] { noLeave(); });
    wire(find("ResultLeaveButton"), [this] { onQuitPressed(); });
    wire(copyGameButton_, [this] { copyGameRecord(); });
}

void MatchController::readPieces(const char* container, Side side) {
    ScreenObject* root = find(container);
    if (root == nullptr) {
        return;
    }
    auto& pieces = board_.pieces(side);
    SideState& state = sideOf(side);
    for (const auto& child : root->children()) {
        Piece piece;
        const auto tag = child->data.find("Tag");
        piece.record.Tag = tag != child->data.end() ? tag->second : std::string("default");
        piece.record.CurrentRow = child->dataInt("CurrentRow", 0);
        piece.record.CurrentColumn = child->dataInt("CurrentColumn", 0);
        piece.imageEnabled = !child->image || child->image->enabled;
        pieces.push_back(piece);
        state.addPieceObject(child.get());
    }
}

void MatchController::readPictures(const char* container, Side side) {
    if (ScreenObject* root = find(container)) {
        for (const auto& child : root->children()) {
            sideOf(side).addPicture(child->image ? child->image->picture : "");
        }
    }
}

void MatchController::readTakenRow(const char* container, Side side) {
    if (ScreenObject* root = find(container)) {
        for (const auto& child : root->children()) {
            sideOf(side).addTakenPlace(child.get());
        }
    }
}

bool MatchController::soundsOn() const {
    return services_.settings.getInt(settings_keys::Sfx) == 0;
}

bool MatchController::friendly() const {
    return services_.settings.getInt(settings_keys::Friendly) != 0;
}

void MatchController::playClick() {
    if (soundsOn() && clickSfx_ != nullptr) {
        clickSfx_->playSound();
    }
}

void MatchController::setTurnLine(const std::string& text, Color colour) {
    setTextWithShadow(myTurnText_, myTurnTextShadow_, text);
    if (myTurnText_ != nullptr && myTurnText_->label) {
        myTurnText_->label->color = colour;
    }
}

void MatchController::setTimerText(const std::string& text) {
    setTextWithShadow(timerText_, timerTextShadow_, text);
}

void MatchController::setCheckText(const std::string& text) {
    setTextWithShadow(checkText_, checkTextShadow_, text);
}

void MatchController::showClock(int seconds) {
    setTimerText(std::to_string(seconds));
    const bool last = seconds <= kLastSeconds;
    if (timerText_ != nullptr && timerText_->label) {
        const Color colour = last ? kLastSecondsColour : Color::white();
        if (!(timerText_->label->color == colour)) {
            timerText_->label->color = colour;
            services_.scene.markChanged();
        }
    }
    // One soft tick for each of the last seconds, however often the same second is read.
    if (seconds != shownClock_ && last && seconds >= 1 && soundsOn() && tickSfx_ != nullptr) {
        tickSfx_->playSound();
    }
    shownClock_ = seconds;
}

void MatchController::showTimeUp() {
    if (timeUpNotice_ != nullptr) {
        timeUpNotice_->setActive(true);
        timers_.invoke(hideTimeUpTimer_, kTimeUpShown);
    }
}

void MatchController::writeOwnMatchRecord() {
    context_.store.write(gameLink_, session_.username, ownMatchRecord(session_));
}

void MatchController::writeOwnAccountRecord() {
    context_.store.write(mainLink_, session_.username, ownAccountRecord(session_));
}

void MatchController::deleteOwnMatchRecord() {
    // With one store for accounts and matches the own record is the account: keep it.
    if (gameLink_ != mainLink_) {
        context_.store.remove(gameLink_, session_.username);
    }
}

void MatchController::start() {
    Settings& settings = services_.settings;
    settings.setInt(settings_keys::MatchesPlayed,
                    settings.getInt(settings_keys::MatchesPlayed) + 1);

    addMessages();
    session_.currentMessage.clear();
    if (chatPanel_ != nullptr) {
        chatPanel_->setActive(false);
    }
    if (chatButton_ != nullptr && chatButton_->button) {
        chatButton_->button->removeAllListeners();
        chatButton_->button->onClick([this] { showChat(); });
    }
    context_.ads.ShowBannerAd();

    timeAfk_ = kPatience;
    startingCoins_ = session_.coins;
    setCheckText("");
    session_.playAgain = false;
    session_.currentMessage.clear();
    enemyCurrentMessage_.clear();
    if (rematchButton_ != nullptr) {
        rematchButton_->setActive(false);
    }
    session_.iLostNow = false;
    session_.currentPieceId = -1;
    session_.finalMoveRow = -1;
    session_.finalMoveColumn = -1;
    if (leaveConfirmationAnim_ != nullptr) {
        leaveConfirmationAnim_->localScale = {0, 0, 0};
    }
    isInCheck_ = false;
    for (SideState& state : sides_) {
        state.resetTakenIndex();
    }
    if (finishRoundButton_ != nullptr) {
        finishRoundButton_->setActive(false);
    }
    setTextWithShadow(myTurnText_, myTurnTextShadow_, "");
    setTextWithShadow(enemyNameText_, enemyNameTextShadow_, "");
    setTextWithShadow(myNameText_, myNameTextShadow_, "");
    for (Side side : {Side::One, Side::Two}) {
        for (ScreenObject* place : sideOf(side).takenPieces()) {
            if (place->image) {
                place->image->enabled = false;
            }
        }
    }
    menu_.setMenuEnabled(false);

    gameLink_ = session_.currentGameLink.value_or("");
    deleteOwnMatchRecord();
    isp1Turn_ = true;
    myRoundTimer_ = kTurnSeconds;
    timers_.invoke(enableWinningTimer_, 5.0);

    setUpPiecesAndSides();
    arrangeSides();
    showNames();
    if (isp1_) {
        sideOf(Side::One).setCanMoveAPiece(true);
        setUpScreenForSide();
        session_.isMyTurn = true;
        writeOwnMatchRecord();
        showClock(static_cast<int>(kTurnSeconds));
        setTurnLine("Your Turn", kYourTurnColour);
        timers_.invoke(canSwitchTurnNowTimers_[index(Side::One)], 2.0);
    } else {
        setUpScreenForSide();
        showClock(static_cast<int>(kTurnSeconds));
        setTextWithShadow(myTurnText_, myTurnTextShadow_, "Enemy Turn");
        finishButton();
        timers_.invoke(canSwitchTurnNowTimers_[index(Side::Two)], 5.0);
    }
    timers_.invokeRepeating(syncTickTimer_, 0.0, 1.0);
    services_.scene.markChanged();
}

void MatchController::showFinishRound() {
    if (finishRoundButton_ != nullptr && !finishRoundButton_->activeSelf()) {
        finishRoundButton_->setActive(true);
    }
    setCheckText("");
    if (!didFirstMove_ && doneReminderAnim_ != nullptr && doneReminderAnim_->animator) {
        doneReminderAnim_->animator->play("DoneReminder");
    }
    didFirstMove_ = true;
}

void MatchController::finishButton() {
    playClick();
    if (finishRoundButton_ != nullptr) {
        finishRoundButton_->setActive(false);
    }
    setTurnLine("Enemy Turn", Color::white());
    hideAllMarkers();
    if (didFirstMove_ && doneReminderAnim_ != nullptr) {
        if (doneReminderAnim_->animator) {
            doneReminderAnim_->animator->play("Idle");
        }
        doneReminderAnim_->localScale = {0, 0, 0};
    }
    didFirstMove_ = false;
    handOver(mySide());
}

void MatchController::handOver(Side side) {
    sideOf(side).setCanMoveAPiece(false);
    setTurnTo(opponent(side));
    session_.roundTimer = static_cast<int>(kTurnSeconds);
    myRoundTimer_ = kTurnSeconds;
    showClock(static_cast<int>(kTurnSeconds));
    enemyClockSeen_.reset();
    session_.isMyTurn = false;
    sideOf(side).setCanSwitchTurn(false);
    timers_.invoke(canSwitchTurnNowTimers_[index(side)], kHandOverBlock);
    writeOwnMatchRecord();
    handedOverOn_ = enemyUser_;
    if (enemyUser_) {
        // The opponent's record shows its turn until its own device writes again. Sent
        // once: arriving late, after that device's own hand-over, it would undo it.
        enemyUser_->isMyTurn = true;
        context_.store.writeOnce(gameLink_, session_.enemyUsername, *enemyUser_);
    }
}

}  // namespace kl
