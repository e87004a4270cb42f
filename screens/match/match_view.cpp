// The match screen's lines, panels and chat; the board's half is match_view_board.cpp.

#include "screens/match/match_view.h"

#include <algorithm>

#include "session/settings_keys.h"

namespace kl {

namespace {

// A name as its line shows it: at most this many characters, then an ellipsis.
std::string shortName(const std::string& name) {
    constexpr std::size_t kCharacters = 14;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80 && characters++ == kCharacters) {
            return name.substr(0, i) + "\u2026";
        }
    }
    return name;
}

const char* colourName(Side side) {
    return side == Side::One ? "White" : "Black";
}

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

void swapPositions(ScreenObject& a, ScreenObject& b) {
    const Vec3 pa = a.position();
    a.setPosition(b.position());
    b.setPosition(pa);
}

void onClick(ScreenObject& object, std::function<void()> handler) {
    object.button->onClick(std::move(handler));
}

}  // namespace

void MatchView::setStatus(const std::string& text, Tone tone) {
    w_.checkText.set(text);
    const Color colour = tone == Tone::Neutral ? statusNeutral_ : statusAlert_;
    if (w_.checkText.text->label->color != colour) {
        w_.checkText.text->label->color = colour;
        markChanged();
    }
}

MatchView::MatchView(const Services& services, Timers& timers, MatchWidgets widgets)
    : services_(services),
      timers_(timers),
      w_(std::move(widgets)),
      moveList_(&w_.moveList->addBehaviour<ScrollView>(
          *w_.moveList, *w_.moveListContent,
          static_cast<float>(w_.moveList->dataInt("rowHeight", 44)),
          static_cast<float>(w_.moveList->dataInt("rowSpacing", 4)))),
      // The bubbles rest where the template puts them, each over its player's strip.
      enemyMessageRest_(w_.enemyMessageAnim->position()),
      ownMessageRest_(w_.ownMessageAnim->position()),
      chatLabelRest_(w_.chatLabel->localPosition),
      resultFontSize_(w_.winOrLoseText.text->label->fontSize),
      copyCaption_(w_.copyGameLabel->label->text) {
    const auto colourOf = [this](const char* key) {
        const auto& data = w_.checkText.text->data;
        const auto found = data.find(key);
        return found == data.end() ? std::nullopt : Color::fromHtml(found->second);
    };
    statusAlert_ = colourOf("alertColor").value_or(w_.checkText.text->label->color);
    statusNeutral_ = colourOf("neutralColor").value_or(statusAlert_);
    hideTimeUp_ = timers_.define([this] { w_.timeUpNotice->setActive(false); });
    hideOwnPhrase_ = timers_.define([this] {
        w_.ownMessageAnim->animator->play("Idle");
        w_.ownMessageAnim->setPosition(ownMessageRest_);
        markChanged();
    });
    hideCopied_ = timers_.define([this] {
        w_.copyGameLabel->label->text = copyCaption_;
        markChanged();
    });
    timers_.onFixedStep([this](double dt) { slideStep(dt); });
}

void MatchView::wire(MatchViewInput& input, Side mySide, const std::vector<std::string>& phrases) {
    mySide_ = mySide;
    for (Side side : {Side::One, Side::Two}) {
        const auto& pieces = w_.side(side).pieces;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const int id = static_cast<int>(i);
            onClick(*pieces[i], [&input, side, id] { input.pieceClicked(side, id); });
        }
    }
    for (int row = 1; row <= 8; ++row) {
        for (int column = 1; column <= 8; ++column) {
            onClick(*w_.markers[row][column],
                    [&input, row, column] { input.squareClicked(row, column); });
        }
    }
    // The opponent's pieces of this screen, never those of another match screen alive at
    // the same time.
    for (ScreenObject* piece : w_.side(opponent(mySide)).pieces) {
        piece->button->enabled = false;
        if (piece->image) {
            piece->image->raycastTarget = false;
        }
    }
    onClick(*w_.finishRoundButton, [&input] { input.doneClicked(); });
    onClick(*w_.rematchButton, [&input] { input.rematchClicked(); });
    onClick(*w_.leaveButton, [&input] { input.leaveClicked(); });
    onClick(*w_.yesButton, [&input] { input.leaveConfirmed(); });
    onClick(*w_.noButton, [&input] { input.leaveCancelled(); });
    onClick(*w_.resultLeaveButton, [&input] { input.leaveClicked(); });
    onClick(*w_.copyGameButton, [&input] { input.copyGameClicked(); });
    w_.chatButton->button->removeAllListeners();
    onClick(*w_.chatButton, [&input] { input.chatClicked(); });
    for (const std::string& phrase : phrases) {
        ScreenObject* copy = services_.scene.instantiate("PhraseButton", w_.gridParent);
        if (copy == nullptr) {
            return;
        }
        if (ScreenObject* text = copy->child(0); text != nullptr && text->label) {
            text->label->text = phrase;
        }
        if (!copy->button) {
            copy->button.emplace();
        }
        onClick(*copy, [&input, phrase] { input.phraseClicked(phrase); });
    }
}

void MatchView::arrangeSides(const BoardModel& board, Side mySide) {
    // Side 1 sits at the bottom of the template. Turning the board moves every square's
    // marker and highlight to the square it faces across the centre; a marker keeps its row
    // and column, so a click reaches the same square either way (the tiles' colours are the
    // same under the half turn).
    boardTurned_ =
        mySide == Side::Two && services_.settings.getInt(settings_keys::MyPiecesAtBottom) == 1;
    auto square = [](ScreenObject* grid, int row, int column) -> ScreenObject& {
        return *grid->child(static_cast<std::size_t>(row - 1))
                    ->child(static_cast<std::size_t>(column - 1));
    };
    if (boardTurned_) {
        for (int row = 1; row <= 4; ++row) {
            for (int column = 1; column <= 8; ++column) {
                swapPositions(square(w_.board, row, column), square(w_.board, 9 - row, 9 - column));
                swapPositions(square(w_.highlightGrid, row, column),
                              square(w_.highlightGrid, 9 - row, 9 - column));
            }
        }
        for (Side side : {Side::One, Side::Two}) {
            const auto& pieces = board.pieces(side);
            for (std::size_t i = 0; i < pieces.size() && i < w_.side(side).pieces.size(); ++i) {
                const PieceState& p = pieces[i].record;
                if (onBoard(p.CurrentRow, p.CurrentColumn)) {
                    w_.side(side).pieces[i]->setPosition(
                        square(w_.board, p.CurrentRow, p.CurrentColumn).position());
                }
            }
        }
        // Each side's taken row stays beside its pieces.
        swapPositions(*w_.side(Side::One).takenRow, *w_.side(Side::Two).takenRow);
    }
    // The template has the opponent's name and bubble at the top, one's own at the bottom.
    if (mySide == Side::Two && !boardTurned_) {
        swapPositions(*w_.enemyNameText.text, *w_.myNameText.text);
        swapPositions(*w_.enemyNameText.shadow, *w_.myNameText.shadow);
        std::swap(enemyMessageRest_, ownMessageRest_);
    }
    w_.enemyMessageAnim->setPosition(enemyMessageRest_);
    w_.ownMessageAnim->setPosition(ownMessageRest_);
    writeCoordinates();
    showCheck(board);
}

void MatchView::showNames(const std::string& me, const std::string& enemy, Side mySide) {
    w_.enemyNameText.set(shortName(enemy) + " \u00B7 " + colourName(opponent(mySide)));
    w_.myNameText.set(shortName(me) + " \u00B7 " + colourName(mySide));
}

void MatchView::reset() {
    w_.chatPanel->setActive(false);
    setStatus("");
    w_.rematchButton->setActive(false);
    w_.leaveConfirmationAnim->localScale = {0, 0, 0};
    w_.finishRoundButton->setActive(false);
    w_.myTurnText.set("");
    w_.enemyNameText.set("");
    w_.myNameText.set("");
    for (Side side : {Side::One, Side::Two}) {
        for (ScreenObject* place : w_.side(side).takenPlaces) {
            place->image->enabled = false;
        }
    }
    takenCount_ = {0, 0};
}

void MatchView::setTurnLine(const std::string& text, std::optional<Color> colour) {
    w_.myTurnText.set(text);
    if (colour) {
        w_.myTurnText.text->label->color = *colour;
    }
}

void MatchView::showClock(std::optional<int> seconds) {
    if (!seconds) {
        w_.timerText.set("");
        return;
    }
    w_.timerText.set(std::to_string(*seconds));
    const bool last = *seconds <= kLastSeconds;
    const Color colour = last ? kLastSecondsColour : Color::white();
    if (!(w_.timerText.text->label->color == colour)) {
        w_.timerText.text->label->color = colour;
        markChanged();
    }
    // One soft tick for each of the last seconds, however often the same second is read.
    if (*seconds != shownClock_ && last && *seconds >= 1 && soundsOn()) {
        w_.tickSfx->playSound();
    }
    shownClock_ = *seconds;
}

void MatchView::showTimeUp() {
    w_.timeUpNotice->setActive(true);
    timers_.invoke(hideTimeUp_, kTimeUpShown);
}

void MatchView::offerDone() {
    if (!w_.finishRoundButton->activeSelf()) {
        w_.finishRoundButton->setActive(true);
    }
    setStatus("");
    if (!doneOffered_) {
        w_.doneReminderAnim->animator->play("DoneReminder");
    }
    doneOffered_ = true;
}

void MatchView::withdrawDone() {
    w_.finishRoundButton->setActive(false);
    setTurnLine("Enemy Turn", Color::white());
    hideMarkers();
    if (doneOffered_) {
        w_.doneReminderAnim->animator->play("Idle");
        w_.doneReminderAnim->localScale = {0, 0, 0};
    }
    doneOffered_ = false;
}

void MatchView::hideDone() {
    if (w_.finishRoundButton->activeSelf()) {
        w_.finishRoundButton->setActive(false);
    }
}

// What a decided match no longer needs: the turn, check and absence lines, the clock, the
// Done button, the markers and the chat (a phrase sent now would only pop up in a rematch).
void MatchView::clearMatchLines() {
    w_.myTurnText.set("");
    setStatus("");
    showClock(std::nullopt);
    w_.finishRoundButton->setActive(false);
    w_.doneReminderAnim->animator->play("Idle");
    w_.doneReminderAnim->localScale = {0, 0, 0};
    hideMarkers();
    if (chatOpen()) {
        w_.chatPanel->setActive(false);
        setChatButtonLook(false);
    }
    w_.chatButton->setActive(false);
    markChanged();
}

// A line of the result box's text takes this many times its font size.
constexpr float kLineHeight = 1.2f;

void MatchView::setResultText(const std::string& text) {
    // Three lines ("You Lost", "Offline for", "too long") get a smaller font than two, so
    // that every text stays in its box above the coins line.
    const auto lines = static_cast<float>(std::ranges::count(text, '\n') + 1);
    const int fitting = static_cast<int>(w_.winOrLoseText.text->size.y / (lines * kLineHeight));
    const int size = std::min(resultFontSize_, fitting);
    w_.winOrLoseText.text->label->fontSize = size;
    w_.winOrLoseText.shadow->label->fontSize = size;
    w_.winOrLoseText.set(text);
    markChanged();
}

void MatchView::showResult(const std::string& text, const std::string& coinsLine,
                           bool offerRematch) {
    w_.winOrLosePanel->setActive(true);
    setResultText(text);
    w_.resultCoinsText->label->text = coinsLine;
    w_.finishRoundButton->setActive(false);
    if (offerRematch) {
        w_.rematchButton->setActive(true);
    }
    markChanged();
}

void MatchView::setCoinsLine(const std::string& line) {
    w_.resultCoinsText->label->text = line;
    markChanged();
}

void MatchView::showCopied() {
    w_.copyGameLabel->label->text = "Copied";
    timers_.invoke(hideCopied_, kCopiedShown);
    markChanged();
}

void MatchView::hideRematch() {
    w_.rematchButton->setActive(false);
}

void MatchView::askLeave() {
    w_.leaveConfirmationAnim->animator->setBool("Pop", true);
    markChanged();
}

void MatchView::closeLeave() {
    w_.leaveConfirmationAnim->animator->setBool("Pop", false);
    w_.leaveConfirmationAnim->localScale = {0, 0, 0};
    markChanged();
}

bool MatchView::leaveAsked() const {
    return w_.leaveConfirmationAnim->animator->getBool("Pop");
}

void MatchView::setChatButtonLook(bool open) {
    ScreenObject& label = *w_.chatLabel;
    label.label->text = open ? "Close" : "...";
    label.label->color = open ? Color::white() : Color{0, 0, 0, 255};
    label.label->fontSize = open ? 25 : 40;
    // Closed, the label sits where the template put it (11.7 units above the centre).
    label.localPosition = open ? Vec3{0, 0, 0} : chatLabelRest_;
    w_.chatIcon->setActive(!open);
    markChanged();
}

void MatchView::showChat() {
    w_.chatPanel->setActive(true);
    setChatButtonLook(true);
}

void MatchView::hideChat() {
    w_.chatPanel->setActive(false);
    setChatButtonLook(false);
}

// One's own phrase, for a moment over one's own strip: what the opponent is about to see.
void MatchView::showOwnPhrase(const std::string& phrase) {
    w_.ownMessageText.set(phrase);
    w_.ownMessageAnim->setPosition(ownMessageRest_);
    w_.ownMessageAnim->animator->play("Play");
    timers_.invoke(hideOwnPhrase_, kOwnPhraseShown);
    markChanged();
}

void MatchView::showOpponentPhrase(const std::string& phrase) {
    w_.enemyMessageText.set(bubbleText(phrase));
    // A phrase cleared at the start of a new match is no phrase to show.
    if (phrase.empty()) {
        return;
    }
    w_.enemyMessageAnim->animator->play("Play");
    markChanged();
    timers_.startSequence({{kOpponentPhraseShown, [this] {
                                w_.enemyMessageAnim->animator->play("Idle");
                                w_.enemyMessageAnim->setPosition(enemyMessageRest_);
                                markChanged();
                            }}});
}

bool MatchView::soundsOn() const {
    return kl::soundsOn(services_.settings);
}

void MatchView::playSound(GameSound sound) {
    if (soundsOn()) {
        services_.audio.play(sound);
    }
}

void MatchView::playClick() {
    if (soundsOn()) {
        w_.clickSfx->playSound();
    }
}

}  // namespace kl
