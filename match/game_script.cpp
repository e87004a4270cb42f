// The match screen's controller: finding its widgets, the creation of a match and the
// hand-over of turns.

#include "match/game_script.h"

#include "accounts/register_login.h"
#include "lobby/connecting.h"
#include "lobby/settings_keys.h"
#include "match/user.h"

namespace kl {

// Collects the pieces, pictures and widgets of the canvas by name; start sets up the match itself.
// defineOperations comes last because it wires buttons found above it.
GameScript::GameScript(const ControllerContext& context, MainMenuLink& menu, ScreenObject& canvas)
    : Controller(context.services), context_(context), menu_(menu), canvas_(canvas) {
    readPieces("BoardP1Pieces", Side::One);
    readPieces("BoardP2Pieces", Side::Two);
    readPictures("P1Images", P1Images);
    readPictures("P2Images", P2Images);
    readTakenRow("P1TakenPieces", P1TakenPieces);
    readTakenRow("P2TakenPieces", P2TakenPieces);
    clickSfx = find("ClickSfx");
    movePieceSfx = find("MovePieceSfx");
    FinishRoundButton = find("FinishRoundButton");
    DoneReminderAnim = find("DoneReminderAnim");
    CheckText = find("CheckText");
    CheckTextShadow = find("CheckTextShadow");
    TimerText = find("TimerText");
    TimerTextShadow = find("TimerTextShadow");
    MyTurnText = find("MyTurnText");
    MyTurnTextShadow = find("MyTurnTextShadow");
    EnemyNameText = find("EnemyNameText");
    EnemyNameTextShadow = find("EnemyNameTextShadow");
    RematchButton = find("RematchButton");
    LeaveConfirmationAnim = find("LeaveConfirmationAnim");
    WinOrLosePanel = find("WinOrLosePanel");
    WinOrLoseText = find("WinOrLoseText");
    WinOrLoseShadowText = find("WinOrLoseTextShadow");
    ChatPanel = find("ChatPanel");
    ChatButton = find("ChatButton");
    GridParent = find("GridParent");
    EnemyMessageAnim = find("EnemyMessageAnim");
    EnemyMessageText = find("EnemyMessageText");
    EnemyMessageTextShadow = find("EnemyMessageTextShadow");
    MainLink = context_.settings.MainLink;
    defineOperations();
}

// Gives the delayed calls their names. start and handOver invoke several of them by these strings,
// so both ends must change together.
void GameScript::defineOperations() {
    timers_.define("ShowFinishRound", [this] { ShowFinishRound(); });
    timers_.define("enableWinning", [this] { enableWinning(); });
    timers_.define("canSwitchTurnNow1", [this] { canSwitchTurnNow1(); });
    timers_.define("canSwitchTurnNow2", [this] { canSwitchTurnNow2(); });
    timers_.define("SendAndRecieveMessage", [this] { SendAndRecieveMessage(); });
    timers_.define("AfterQuitDelay", [this] { AfterQuitDelay(); });
    timers_.define("CheckEnemyRematch", [this] { CheckEnemyRematch(); });
    timers_.define("RestartMatch", [this] { RestartMatch(); });
    timers_.onFixedStep([this](double dt) { slideStep(dt); });

    auto wire = [](ScreenObject* object, std::function<void()> handler) {
        if (object != nullptr) {
            // An object without a button gets one here, unlike in the menu, where such an object
            // is skipped.
            if (!object->button) {
                object->button.emplace();
            }
            object->button->onClick(std::move(handler));
        }
    };
    wire(FinishRoundButton, [this] { FinishButton(); });
    wire(RematchButton, [this] { OnRematchClick(); });
    wire(find("LeaveButton"), [this] { OnQuitPressed(); });
    wire(find("YesButton"), [this] { YesLeave(); });
    wire(find("NoButton"), [this] { NoLeave(); });
}

// Fills the board's pieces and the screen objects side by side, so one index means the same piece
// in both lists; adding to or removing from just one would break that. The order of the children
// in the template sets the index. A missing tag becomes "default", and a missing row or column 0.
void GameScript::readPieces(const char* container, Side side) {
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
        // A piece without an image counts as enabled; only an image that is switched off makes
        // this false.
        piece.imageEnabled = !child->image || child->image->enabled;
        pieces.push_back(piece);
        objects.push_back(child.get());
    }
}

void GameScript::readPictures(const char* container, std::vector<std::string>& out) {
    if (ScreenObject* root = find(container)) {
        for (const auto& child : root->children()) {
            // A child without an image still takes a place, so indexes keep following the order of
            // the children.
            out.push_back(child->image ? child->image->picture : "");
        }
    }
}

void GameScript::readTakenRow(const char* container, std::vector<ScreenObject*>& out) {
    if (ScreenObject* root = find(container)) {
        for (const auto& child : root->children()) {
            out.push_back(child.get());
        }
    }
}

bool GameScript::soundsOn() const {
    return services_.settings.getInt(settings_keys::Sfx) == 0;
}

// OnPlay stores 1 here when a game code was typed in, otherwise 0.
bool GameScript::friendly() const {
    return services_.settings.getInt(settings_keys::Friendly) != 0;
}

void GameScript::playClick() {
    if (soundsOn() && clickSfx != nullptr) {
        clickSfx->playSound();
    }
}

void GameScript::setTurnLine(const std::string& text, Color colour) {
    setTextWithShadow(MyTurnText, MyTurnTextShadow, text);
    // Only the text itself takes the colour; its shadow keeps its own.
    if (MyTurnText != nullptr && MyTurnText->label) {
        MyTurnText->label->color = colour;
    }
}

void GameScript::setTimerText(const std::string& text) {
    setTextWithShadow(TimerText, TimerTextShadow, text);
}

void GameScript::setCheckText(const std::string& text) {
    setTextWithShadow(CheckText, CheckTextShadow, text);
}

// Uses GameLink, so start must have set it first. Callers also update the shared turn fields
// before calling.
void GameScript::writeOwnMatchRecord() {
    context_.store.write(GameLink, Connecting::Username, GameUser());
}

void GameScript::writeOwnAccountRecord() {
    context_.store.write(MainLink, Connecting::Username, User());
}

void GameScript::deleteOwnMatchRecord() {
    // With one store for accounts and matches the own record is the account: keep it.
    if (GameLink != MainLink) {
        context_.store.remove(GameLink, Connecting::Username);
    }
}

// Brings the screen to the opening position. The order matters: display and shared move fields are
// cleared first, then the store link is taken, the old match record removed and the sides set up,
// and only then does the opening side publish its record.
void GameScript::start() {
    Settings& settings = services_.settings;
    // Counted as the match begins, so one that is abandoned counts too; chooseGameStore reads the
    // count to pick the next store.
    settings.setInt(settings_keys::MatchesPlayed,
                    settings.getInt(settings_keys::MatchesPlayed) + 1);

    AddMessages();
    if (EnemyMessageAnim != nullptr) {
        EnemyMessageAnim->setPosition({400, 450, 0});
    }
    currentMessage.clear();
    if (ChatPanel != nullptr) {
        ChatPanel->setActive(false);
    }
    if (ChatButton != nullptr && ChatButton->button) {
        // Clearing first leaves ShowChat as the one handler, however often start runs on this
        // screen.
        ChatButton->button->removeAllListeners();
        ChatButton->button->onClick([this] { ShowChat(); });
    }
    context_.ads.ShowBannerAd();

    TimeAfk = kPatience;
    // Kept before play can change the balance.
    startingCoins = RegisterLogin::Coins;
    setCheckText("");
    playAgain = false;
    currentMessage.clear();
    enemyCurrentMessage.clear();
    if (RematchButton != nullptr) {
        RematchButton->setActive(false);
    }
    iLostNow = false;
    // Set back before a match record is written below, so the last move of an earlier match does
    // not linger in the shared state.
    Connecting::CurrentPieceId = -1;
    Connecting::FinalMoveRow = -1;
    Connecting::FinalMoveColumn = -1;
    if (LeaveConfirmationAnim != nullptr) {
        LeaveConfirmationAnim->localScale = {0, 0, 0};
    }
    isInCheck = false;
    P1TakenIndex = 0;
    P2TakenIndex = 0;
    if (FinishRoundButton != nullptr) {
        FinishRoundButton->setActive(false);
    }
    setTextWithShadow(MyTurnText, MyTurnTextShadow, "");
    setTextWithShadow(EnemyNameText, EnemyNameTextShadow, "");
    for (Side side : {Side::One, Side::Two}) {
        for (ScreenObject* place : takenRow(side)) {
            if (place->image) {
                // The places stay in the row with only their pictures switched off, so their
                // indexes remain valid.
                place->image->enabled = false;
            }
        }
    }
    menu_.setMenuEnabled(false);

    // The link comes from this device's own choice or, for a claimed player, from the claimer. It
    // has to be set before the next call, which deletes from that store.
    GameLink = Connecting::CurrentGameLink.value_or("");
    // Takes away a record left by an earlier match before side One writes its new one; later, this
    // would delete the new one.
    deleteOwnMatchRecord();
    isp1Turn = true;
    MyRoundTimer = kTurnSeconds;
    timers_.invoke("enableWinning", 5.0);

    setUpPiecesAndSides();
    // Side One opens the match, so it may move at once and publishes that it has the turn. Side
    // Two runs FinishButton instead, as though it had just ended a turn.
    if (isp1) {
        canMoveAPiece1 = true;
        setUpScreenForSide();
        Connecting::isMyTurn = true;
        writeOwnMatchRecord();
        setTimerText("90");
        setTurnLine("Your Turn", kYourTurnColour);
        timers_.invoke("canSwitchTurnNow1", 2.0);
    } else {
        setUpScreenForSide();
        setTimerText("90");
        setTextWithShadow(MyTurnText, MyTurnTextShadow, "Enemy Turn");
        FinishButton();
        timers_.invoke("canSwitchTurnNow2", 5.0);
    }
    timers_.invokeRepeating("SendAndRecieveMessage", 0.0, 1.0);
    services_.scene.markChanged();
}

void GameScript::ShowFinishRound() {
    if (FinishRoundButton != nullptr && !FinishRoundButton->activeSelf()) {
        FinishRoundButton->setActive(true);
    }
    setCheckText("");
    // The reminder plays once per turn: didFirstMove is false only until the first call, and
    // FinishButton clears it for the next turn.
    if (!didFirstMove && DoneReminderAnim != nullptr && DoneReminderAnim->animator) {
        DoneReminderAnim->animator->play("DoneReminder");
    }
    didFirstMove = true;
}

// Ends the local player's turn on screen, then leaves the rest to the side's own method. It runs
// on a button press and also from start for side Two, when no move has been made yet.
void GameScript::FinishButton() {
    playClick();
    if (FinishRoundButton != nullptr) {
        FinishRoundButton->setActive(false);
    }
    setTurnLine("Enemy Turn", Color::white());
    hideAllMarkers();
    // Without a first move the reminder has not been played this turn, so there is nothing to
    // stop. Scaling it to zero hides it.
    if (didFirstMove && DoneReminderAnim != nullptr) {
        if (DoneReminderAnim->animator) {
            DoneReminderAnim->animator->play("Idle");
        }
        DoneReminderAnim->localScale = {0, 0, 0};
    }
    didFirstMove = false;
    if (isp1) {
        ForP1();
    } else {
        ForP2();
    }
}

// Passes the turn from one side to the other: local state first, then both match records. The own
// record must come after the shared fields are set, since it is to show the turn as given up.
void GameScript::handOver(Side side) {
    canMoveAPiece(side) = false;
    setTurnTo(opponent(side));
    // The shared timer is a whole number, hence the cast. The "90" texts here and in start are
    // written out and do not follow kTurnSeconds.
    Connecting::RoundTimer = static_cast<int>(kTurnSeconds);
    MyRoundTimer = kTurnSeconds;
    setTimerText("90");
    Connecting::isMyTurn = false;
    // Blocks another switch for this side until the timer started on the next line runs out after
    // kHandOverBlock.
    canSwitchTurn(side) = false;
    timers_.invoke(side == Side::One ? "canSwitchTurnNow1" : "canSwitchTurnNow2", kHandOverBlock);
    writeOwnMatchRecord();
    // Until the opponent's record has been read there is nothing to write back, and only the own
    // record tells of the hand-over. Otherwise the last known record is sent whole, with just the
    // turn changed.
    if (enemyUser) {
        // The opponent's record shows its turn until its own device writes again.
        enemyUser->isMyTurn = true;
        context_.store.write(GameLink, Connecting::enemyUsername, *enemyUser);
    }
}

}  // namespace kl
