// The match screen's controller: finding its widgets, the creation of a match and the
// hand-over of turns.

#include "screens/match/match_controller.h"
#include "session/own_records.h"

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
    readPieces("BoardP1Pieces", Side::One);
    readPieces("BoardP2Pieces", Side::Two);
    readPictures("P1Images", p1Images);
    readPictures("P2Images", p2Images);
    readTakenRow("P1TakenPieces", p1TakenPieces);
    readTakenRow("P2TakenPieces", p2TakenPieces);
    clickSfx = find("ClickSfx");
    movePieceSfx = find("MovePieceSfx");
    finishRoundButton = find("FinishRoundButton");
    doneReminderAnim = find("DoneReminderAnim");
    checkText = find("CheckText");
    checkTextShadow = find("CheckTextShadow");
    timerText = find("TimerText");
    timerTextShadow = find("TimerTextShadow");
    myTurnText = find("MyTurnText");
    myTurnTextShadow = find("MyTurnTextShadow");
    enemyNameText = find("EnemyNameText");
    enemyNameTextShadow = find("EnemyNameTextShadow");
    rematchButton = find("RematchButton");
    leaveConfirmationAnim = find("LeaveConfirmationAnim");
    winOrLosePanel = find("WinOrLosePanel");
    winOrLoseText = find("WinOrLoseText");
    winOrLoseShadowText = find("WinOrLoseTextShadow");
    chatPanel = find("ChatPanel");
    chatButton = find("ChatButton");
    gridParent = find("GridParent");
    enemyMessageAnim = find("EnemyMessageAnim");
    enemyMessageText = find("EnemyMessageText");
    enemyMessageTextShadow = find("EnemyMessageTextShadow");
    mainLink = context_.settings.mainLink;
    defineOperations();
}

void MatchController::defineOperations() {
    timers_.define("ShowFinishRound", [this] { showFinishRound(); });
    timers_.define("enableWinning", [this] { enableWinning(); });
    timers_.define("canSwitchTurnNow1", [this] { canSwitchTurnNow1(); });
    timers_.define("canSwitchTurnNow2", [this] { canSwitchTurnNow2(); });
    timers_.define("syncTick", [this] { syncTick(); });
    timers_.define("AfterQuitDelay", [this] { afterQuitDelay(); });
    timers_.define("CheckEnemyRematch", [this] { checkEnemyRematch(); });
    timers_.define("RestartMatch", [this] { restartMatch(); });
    timers_.onFixedStep([this](double dt) { slideStep(dt); });

    auto wire = [](ScreenObject* object, std::function<void()> handler) {
        if (object != nullptr) {
            if (!object->button) {
                object->button.emplace();
            }
            object->button->onClick(std::move(handler));
        }
    };
    wire(finishRoundButton, [this] { finishButton(); });
    wire(rematchButton, [this] { onRematchClick(); });
    wire(find("LeaveButton"), [this] { onQuitPressed(); });
    wire(find("YesButton"), [this] { yesLeave(); });
    wire(find("NoButton"), [this] { noLeave(); });
}

void MatchController::readPieces(const char* container, Side side) {
    ScreenObject* root = find(container);
    if (root == nullptr) {
        return;
    }
    auto& pieces = board.pieces(side);
    auto& objects = pieceObjects(side);
    for (const auto& child : root->children()) {
        Piece piece;
        const auto tag = child->data.find("Tag");
        piece.record.Tag = tag != child->data.end() ? tag->second : std::string("default");
        piece.record.CurrentRow = child->dataInt("CurrentRow", 0);
        piece.record.CurrentColumn = child->dataInt("CurrentColumn", 0);
        piece.imageEnabled = !child->image || child->image->enabled;
        pieces.push_back(piece);
        objects.push_back(child.get());
    }
}

void MatchController::readPictures(const char* container, std::vector<std::string>& out) {
    if (ScreenObject* root = find(container)) {
        for (const auto& child : root->children()) {
            out.push_back(child->image ? child->image->picture : "");
        }
    }
}

void MatchController::readTakenRow(const char* container, std::vector<ScreenObject*>& out) {
    if (ScreenObject* root = find(container)) {
        for (const auto& child : root->children()) {
            out.push_back(child.get());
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
    if (soundsOn() && clickSfx != nullptr) {
        clickSfx->playSound();
    }
}

void MatchController::setTurnLine(const std::string& text, Color colour) {
    setTextWithShadow(myTurnText, myTurnTextShadow, text);
    if (myTurnText != nullptr && myTurnText->label) {
        myTurnText->label->color = colour;
    }
}

void MatchController::setTimerText(const std::string& text) {
    setTextWithShadow(timerText, timerTextShadow, text);
}

void MatchController::setCheckText(const std::string& text) {
    setTextWithShadow(checkText, checkTextShadow, text);
}

void MatchController::writeOwnMatchRecord() {
    context_.store.write(gameLink, session_.username, ownMatchRecord(session_));
}

void MatchController::writeOwnAccountRecord() {
    context_.store.write(mainLink, session_.username, ownAccountRecord(session_));
}

void MatchController::deleteOwnMatchRecord() {
    // With one store for accounts and matches the own record is the account: keep it.
    if (gameLink != mainLink) {
        context_.store.remove(gameLink, session_.username);
    }
}

void MatchController::start() {
    Settings& settings = services_.settings;
    settings.setInt(settings_keys::MatchesPlayed,
                    settings.getInt(settings_keys::MatchesPlayed) + 1);

    addMessages();
    if (enemyMessageAnim != nullptr) {
        enemyMessageAnim->setPosition({400, 450, 0});
    }
    session_.currentMessage.clear();
    if (chatPanel != nullptr) {
        chatPanel->setActive(false);
    }
    if (chatButton != nullptr && chatButton->button) {
        chatButton->button->removeAllListeners();
        chatButton->button->onClick([this] { showChat(); });
    }
    context_.ads.ShowBannerAd();

    timeAfk = kPatience;
    startingCoins = session_.coins;
    setCheckText("");
    session_.playAgain = false;
    session_.currentMessage.clear();
    enemyCurrentMessage.clear();
    if (rematchButton != nullptr) {
        rematchButton->setActive(false);
    }
    session_.iLostNow = false;
    session_.currentPieceId = -1;
    session_.finalMoveRow = -1;
    session_.finalMoveColumn = -1;
    if (leaveConfirmationAnim != nullptr) {
        leaveConfirmationAnim->localScale = {0, 0, 0};
    }
    isInCheck = false;
    p1TakenIndex = 0;
    p2TakenIndex = 0;
    if (finishRoundButton != nullptr) {
        finishRoundButton->setActive(false);
    }
    setTextWithShadow(myTurnText, myTurnTextShadow, "");
    setTextWithShadow(enemyNameText, enemyNameTextShadow, "");
    for (Side side : {Side::One, Side::Two}) {
        for (ScreenObject* place : takenRow(side)) {
            if (place->image) {
                place->image->enabled = false;
            }
        }
    }
    menu_.setMenuEnabled(false);

    gameLink = session_.currentGameLink.value_or("");
    deleteOwnMatchRecord();
    isp1Turn = true;
    myRoundTimer = kTurnSeconds;
    timers_.invoke("enableWinning", 5.0);

    setUpPiecesAndSides();
    if (isp1) {
        canMoveAPiece1 = true;
        setUpScreenForSide();
        session_.isMyTurn = true;
        writeOwnMatchRecord();
        setTimerText("90");
        setTurnLine("Your Turn", kYourTurnColour);
        timers_.invoke("canSwitchTurnNow1", 2.0);
    } else {
        setUpScreenForSide();
        setTimerText("90");
        setTextWithShadow(myTurnText, myTurnTextShadow, "Enemy Turn");
        finishButton();
        timers_.invoke("canSwitchTurnNow2", 5.0);
    }
    timers_.invokeRepeating("syncTick", 0.0, 1.0);
    services_.scene.markChanged();
}

void MatchController::showFinishRound() {
    if (finishRoundButton != nullptr && !finishRoundButton->activeSelf()) {
        finishRoundButton->setActive(true);
    }
    setCheckText("");
    if (!didFirstMove && doneReminderAnim != nullptr && doneReminderAnim->animator) {
        doneReminderAnim->animator->play("DoneReminder");
    }
    didFirstMove = true;
}

void MatchController::finishButton() {
    playClick();
    if (finishRoundButton != nullptr) {
        finishRoundButton->setActive(false);
    }
    setTurnLine("Enemy Turn", Color::white());
    hideAllMarkers();
    if (didFirstMove && doneReminderAnim != nullptr) {
        if (doneReminderAnim->animator) {
            doneReminderAnim->animator->play("Idle");
        }
        doneReminderAnim->localScale = {0, 0, 0};
    }
    didFirstMove = false;
    if (isp1) {
        forP1();
    } else {
        forP2();
    }
}

void MatchController::handOver(Side side) {
    canMoveAPiece(side) = false;
    setTurnTo(opponent(side));
    session_.roundTimer = static_cast<int>(kTurnSeconds);
    myRoundTimer = kTurnSeconds;
    setTimerText("90");
    session_.isMyTurn = false;
    canSwitchTurn(side) = false;
    timers_.invoke(side == Side::One ? "canSwitchTurnNow1" : "canSwitchTurnNow2", kHandOverBlock);
    writeOwnMatchRecord();
    handedOverOn_ = enemyUser;
    if (enemyUser) {
        // The opponent's record shows its turn until its own device writes again. Sent
        // once: arriving late, after that device's own hand-over, it would undo it.
        enemyUser->isMyTurn = true;
        context_.store.writeOnce(gameLink, session_.enemyUsername, *enemyUser);
    }
}

}  // namespace kl
