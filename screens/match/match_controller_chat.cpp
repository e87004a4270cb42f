// The quick chat: sixteen fixed phrases sent in the own match record, the opponent's latest
// shown in a speech bubble.

#include "screens/match/match_controller.h"

namespace kl {

const std::array<const char*, 16> MatchController::kPhrases = {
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

void MatchController::addMessages() {
    if (gridParent_ == nullptr) {
        return;
    }
    for (const char* phrase : kPhrases) {
        ScreenObject* copy = services_.scene.instantiate("PhraseButton", gridParent_);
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
        copy->button->onClick([this, message] { sendMessageNow(message); });
    }
}

void MatchController::setChatButtonLook(bool open) {
    if (chatButton_ == nullptr) {
        return;
    }
    if (ScreenObject* label = chatButton_->child(1); label != nullptr && label->label) {
        if (!chatLabelRest_) {
            chatLabelRest_ = label->localPosition;
        }
        label->label->text = open ? "Close" : "...";
        label->label->color = open ? Color::white() : Color{0, 0, 0, 255};
        label->label->fontSize = open ? 25 : 40;
        // Closed, the label sits where the template put it (11.7 units above the centre).
        label->localPosition = open ? Vec3{0, 0, 0} : *chatLabelRest_;
    }
    if (ScreenObject* icon = chatButton_->child(0)) {
        icon->setActive(!open);
    }
    if (chatButton_->button) {
        chatButton_->button->removeAllListeners();
        chatButton_->button->onClick([this, open] {
            if (open) {
                hideChat();
            } else {
                showChat();
            }
        });
    }
    services_.scene.markChanged();
}

void MatchController::showChat() {
    playClick();
    if (chatPanel_ != nullptr) {
        chatPanel_->setActive(true);
    }
    setChatButtonLook(true);
}

void MatchController::hideChat() {
    playClick();
    if (chatPanel_ != nullptr) {
        chatPanel_->setActive(false);
    }
    setChatButtonLook(false);
}

void MatchController::sendMessageNow(const std::string& msg) {
    playClick();
    session_.currentMessage = msg;
    // Written at once, whoever has the turn.
    writeOwnMatchRecord();
    hideChat();
    showOwnMessage(msg);
}

// One's own phrase, for a moment over one's own strip: what the opponent is about to see.
void MatchController::showOwnMessage(const std::string& msg) {
    if (ownMessageAnim_ == nullptr || !ownMessageAnim_->animator) {
        return;
    }
    setTextWithShadow(ownMessageText_, ownMessageTextShadow_, msg);
    ownMessageAnim_->setPosition(ownMessageRest_);
    ownMessageAnim_->animator->play("Play");
    timers_.invoke(hideOwnMessageTimer_, kOwnPhraseShown);
    services_.scene.markChanged();
}

void MatchController::enemyNewMessage(const std::string& msg) {
    setTextWithShadow(enemyMessageText_, enemyMessageTextShadow_, bubbleText(msg));
    enemyCurrentMessage_ = msg;
    // A phrase cleared at the start of a new match is no phrase to show.
    if (msg.empty()) {
        return;
    }
    ++phrasesSeen_;
    playEnemyMessageAnimations();
}

void MatchController::playEnemyMessageAnimations() {
    if (enemyMessageAnim_ == nullptr || !enemyMessageAnim_->animator) {
        return;
    }
    enemyMessageAnim_->animator->play("Play");
    services_.scene.markChanged();
    timers_.startSequence({{3.0, [this] {
                                enemyMessageAnim_->animator->play("Idle");
                                enemyMessageAnim_->setPosition(enemyMessageRest_);
                                services_.scene.markChanged();
                            }}});
}

bool MatchController::closeOpenPanel() {
    if (chatPanel_ != nullptr && chatPanel_->activeSelf()) {
        hideChat();
        return true;
    }
    if (leaveConfirmationAnim_ != nullptr && leaveConfirmationAnim_->animator &&
        leaveConfirmationAnim_->animator->getBool("Pop")) {
        noLeave();
        return true;
    }
    return false;
}

}  // namespace kl
