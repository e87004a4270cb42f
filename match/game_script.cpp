#include "match/game_script.h"

#include <charconv>

#include "lobby/settings_keys.h"

void setTextWithShadow(ScreenObject* label, ScreenObject* shadow, const std::string& text) {
    for (ScreenObject* o : {label, shadow}) {
        if (o != nullptr && o->label)
            o->label->text = text;
    }
    if (label != nullptr) {
        if (Scene* s = label->scene())
            s->markChanged();
    }
}

namespace {
int readInt(const ScreenObject& o, const char* key, int fallback) {
    auto it = o.data.find(key);
    if (it == o.data.end())
        return fallback;
    int value = fallback;
    const auto& text = it->second;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() ? value : fallback;
}
}  // namespace

GameScript::GameScript(Services services, ScreenObject& canvas)
    : services_(services), canvas_(canvas), timers_(services.scheduler, services.stepper) {
    readPieces("BoardP1Pieces", Side::One);
    readPieces("BoardP2Pieces", Side::Two);
    readPictures("P1Images", P1Images);
    readPictures("P2Images", P2Images);
    readTakenRow("P1TakenPieces", P1TakenPieces);
    readTakenRow("P2TakenPieces", P2TakenPieces);
    clickSfx = canvas_.findDescendant("ClickSfx");
    movePieceSfx = canvas_.findDescendant("MovePieceSfx");
    FinishRoundButton = canvas_.findDescendant("FinishRoundButton");
    DoneReminderAnim = canvas_.findDescendant("DoneReminderAnim");
    CheckText = canvas_.findDescendant("CheckText");
    CheckTextShadow = canvas_.findDescendant("CheckTextShadow");

    timers_.define("ShowFinishRound", [this] { ShowFinishRound(); });
    timers_.onFixedStep([this](double dt) { slideStep(dt); });
}

void GameScript::readPieces(const char* container, Side side) {
    ScreenObject* root = canvas_.findDescendant(container);
    if (root == nullptr)
        return;
    auto& pieces = board.pieces(side);
    auto& objects = pieceObjects(side);
    for (const auto& child : root->children()) {
        Piece piece;
        piece.record.Tag =
            child->data.count("Tag") ? child->data.at("Tag") : std::string("default");
        piece.record.CurrentRow = readInt(*child, "CurrentRow", 0);
        piece.record.CurrentColumn = readInt(*child, "CurrentColumn", 0);
        piece.imageEnabled = !child->image || child->image->enabled;
        pieces.push_back(piece);
        objects.push_back(child.get());
    }
}

void GameScript::readPictures(const char* container, std::vector<std::string>& out) {
    if (ScreenObject* root = canvas_.findDescendant(container)) {
        for (const auto& child : root->children())
            out.push_back(child->image ? child->image->picture : "");
    }
}

void GameScript::readTakenRow(const char* container, std::vector<ScreenObject*>& out) {
    if (ScreenObject* root = canvas_.findDescendant(container)) {
        for (const auto& child : root->children()) out.push_back(child.get());
    }
}

bool GameScript::soundsOn() const {
    return services_.settings.getInt(settings_keys::Sfx) == 0;
}

void GameScript::ShowFinishRound() {
    if (FinishRoundButton != nullptr && !FinishRoundButton->activeSelf())
        FinishRoundButton->setActive(true);
    setTextWithShadow(CheckText, CheckTextShadow, "");
    if (!didFirstMove && DoneReminderAnim != nullptr && DoneReminderAnim->animator) {
        DoneReminderAnim->animator->play("DoneReminder");
    }
    didFirstMove = true;
}
