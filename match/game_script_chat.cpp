// The quick chat: sixteen fixed phrases sent in the own match record, the opponent's latest
// shown in a speech bubble.

#include "lobby/connecting.h"
#include "match/game_script.h"

namespace kl {

const std::array<const char*, 16> GameScript::kPhrases = {
    "Hello",       "Nice move",    "You're good!", "Thanks", "Lol",  "Good game",
    "Play again?", "Yes",          "No",           "Oops",   "Haha", "Bad move",
    "My bad",      "How are you?", "I'm fine",     "Good"};

namespace {

// At most this many characters of a phrase are shown: the bubble holds one short line.
constexpr std::size_t kBubbleCharacters = 40;

// The opponent's phrase as the bubble shows it: whatever the record carried (it comes from
// the network), without control characters and cut to what fits, on whole characters.
std::string bubbleText(const std::string& message) {
    std::string out;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < message.size() && characters < kBubbleCharacters;) {
        const auto lead = static_cast<unsigned char>(message[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (i + length > message.size()) {
            break;
        }
        const bool control = lead < 0x20 || lead == 0x7F ||
                             (lead == 0xC2 && static_cast<unsigned char>(message[i + 1]) < 0xA0);
        if (!control) {
            out.append(message, i, length);
            ++characters;
        }
        i += length;
    }
    return out;
}

}  // namespace

void GameScript::AddMessages() {
    if (GridParent == nullptr) {
        return;
    }
    for (const char* phrase : kPhrases) {
        ScreenObject* copy = services_.scene.instantiate("PhraseButton", GridParent);
        if (copy == nullptr) {
            return;
        }
        if (ScreenObject* text = copy->child(0)) {
            setTextWithShadow(text, nullptr, phrase);
        }
        if (!copy->button) {
            copy->button.emplace();
        }
        const std::string message = phrase;
        copy->button->onClick([this, message] { SendMessageNow(message); });
    }
}

void GameScript::setChatButtonLook(bool open) {
    if (ChatButton == nullptr) {
        return;
    }
    if (ScreenObject* label = ChatButton->child(1); label != nullptr && label->label) {
        if (!chatLabelRest_) {
            chatLabelRest_ = label->localPosition;
        }
        label->label->text = open ? "Close" : "...";
        label->label->color = open ? Color::white() : Color{0, 0, 0, 255};
        label->label->fontSize = open ? 25 : 40;
        // Closed, the label sits where the template put it (11.7 units above the centre).
        label->localPosition = open ? Vec3{0, 0, 0} : *chatLabelRest_;
    }
    if (ScreenObject* icon = ChatButton->child(0)) {
        icon->setActive(!open);
    }
    if (ChatButton->button) {
        ChatButton->button->removeAllListeners();
        ChatButton->button->onClick([this, open] {
            if (open) {
                HideChat();
            } else {
                ShowChat();
            }
        });
    }
    services_.scene.markChanged();
}

void GameScript::ShowChat() {
    playClick();
    if (ChatPanel != nullptr) {
        ChatPanel->setActive(true);
    }
    setChatButtonLook(true);
}

void GameScript::HideChat() {
    playClick();
    if (ChatPanel != nullptr) {
        ChatPanel->setActive(false);
    }
    setChatButtonLook(false);
}

void GameScript::SendMessageNow(const std::string& msg) {
    playClick();
    currentMessage = msg;
    // Written at once, whoever has the turn.
    writeOwnMatchRecord();
    HideChat();
}

void GameScript::EnemyNewMessage(const std::string& msg) {
    setTextWithShadow(EnemyMessageText, EnemyMessageTextShadow, bubbleText(msg));
    enemyCurrentMessage = msg;
    ++phrasesSeen_;
    PlayEnemyMessageAnimations();
}

void GameScript::PlayEnemyMessageAnimations() {
    if (EnemyMessageAnim == nullptr || !EnemyMessageAnim->animator) {
        return;
    }
    EnemyMessageAnim->animator->play("Play");
    services_.scene.markChanged();
    timers_.startSequence({{3.0, [this] {
                                EnemyMessageAnim->animator->play("Idle");
                                EnemyMessageAnim->setPosition({400, 450, 0});
                                services_.scene.markChanged();
                            }}});
}

bool GameScript::closeOpenPanel() {
    if (ChatPanel != nullptr && ChatPanel->activeSelf()) {
        HideChat();
        return true;
    }
    if (LeaveConfirmationAnim != nullptr && LeaveConfirmationAnim->animator &&
        LeaveConfirmationAnim->animator->getBool("Pop")) {
        NoLeave();
        return true;
    }
    return false;
}

}  // namespace kl
