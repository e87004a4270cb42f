// The main menu's way to the computer: "Play the computer" at the level chosen (kept in the
// settings), and the offer made to a player who has looked for an opponent a while.

#include <algorithm>

#include "screens/menu/main_menu.h"
#include "session/settings_keys.h"

namespace kl {

namespace {
constexpr int kLowestLevel = 1;
constexpr int kHighestLevel = 8;
}  // namespace

int MainMenu::computerLevel() const {
    return std::clamp(services_.settings.getInt(settings_keys::ComputerLevel), kLowestLevel,
                      kHighestLevel);
}

bool MainMenu::computerOffered() const {
    return widgets_.computerOffer != nullptr && widgets_.computerOffer->activeSelf();
}

void MainMenu::showComputerLevel() {
    if (widgets_.computerLevelButton == nullptr) {
        return;
    }
    if (ScreenObject* caption = widgets_.computerLevelButton->findDescendant("Label")) {
        setTextWithShadow(caption, nullptr, "Level " + std::to_string(computerLevel()));
    }
}

void MainMenu::showComputerButtons(bool shown) {
    for (ScreenObject* o : {widgets_.computerButton, widgets_.computerLevelButton}) {
        if (o != nullptr) {
            o->setActive(shown);
        }
    }
    if (widgets_.computerOffer != nullptr) {
        widgets_.computerOffer->setActive(false);
    }
}

void MainMenu::updateComputerOffer() {
    if (widgets_.computerOffer == nullptr) {
        return;
    }
    // Only while nobody is found: an opponent on the way, or looking stopped, takes it back.
    const bool offered = lookingSince_ && matchmaking_.stopLookingResponds() &&
                         timers_.now() - *lookingSince_ >= kComputerOfferAfter;
    if (offered != widgets_.computerOffer->activeSelf()) {
        widgets_.computerOffer->setActive(offered);
        services_.scene.markChanged();
    }
}

void MainMenu::onComputerLevel() {
    playClick();
    const int next = computerLevel() % kHighestLevel + 1;
    services_.settings.setInt(settings_keys::ComputerLevel, next);
    showComputerLevel();
}

void MainMenu::onPlayComputer() {
    playClick();
    openComputerMatch();
}

void MainMenu::onTakeComputerOffer() {
    if (!computerOffered()) {
        return;
    }
    playClick();
    // Stops looking as Stop looking would, without the menu's return to idle around it.
    matchmaking_.stop();
    session_.isLookingForGame = false;
    matchmaking_.writeOwnRecord();
    showIdleButtons();
    setMessage("");
    widgets_.message.setActive(false);
    openComputerMatch();
}

void MainMenu::openComputerMatch() {
    if (auto opened = matches_.openComputerMatch(*this, computerLevel()); !opened) {
        screenNotOpened("match", opened.error());
        return;
    }
    widgets_.thisUI.setActive(false);
}

}  // namespace kl
