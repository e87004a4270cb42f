/*
 * Plays a device through the app's own screens, one small step per update. Each update looks at
 * what is shown: a match goes to the shared Bot, an active menu to onMenu, and anything else to
 * onLoginScreen. Waits are kept as clock times and compared on later updates, so nothing blocks
 * the loop. Once endAt_ is set the bot does nothing more, and ended() turns true when that time is
 * reached.
 */
#include "app/lobby_bot.h"

#include "app/app_session.h"
#include "screens/login/login_controller.h"
#include "screens/match/match_controller.h"
#include "screens/menu/main_menu.h"

namespace kl {

namespace {

// A missing field is skipped silently, so the bot goes on without it.
void type(ScreenObject* field, const std::string& text) {
    if (field != nullptr && field->textInput) {
        field->textInput->text = text;
    }
}

// The match screen that is up, if any (a rematch replaces it; leaving removes it).
MatchController* shownMatch(Scene& scene) {
    for (const auto& root : scene.roots()) {
        // A root waiting to be destroyed can still be listed; passing over it keeps the bot from
        // following a match that is going away.
        if (!scene.isPendingDestroy(*root) && root->activeSelf()) {
            if (auto* game = root->getBehaviour<MatchController>()) {
                return game;
            }
        }
    }
    return nullptr;
}

}  // namespace

// The generator is seeded from the user name, so the same name repeats the same waits before Play.
LobbyBot::LobbyBot(Scene& scene, const Clock& clock, AppSession& session,
                   const DeviceOptions& options, Bot& bot)
    : scene_(scene),
      clock_(clock),
      session_(session),
      options_(options),
      bot_(bot),
      random_(static_cast<unsigned>(std::hash<std::string>{}(options.user.value_or("")))) {}

void LobbyBot::update() {
    if (endAt_) {
        ended_ = now() >= *endAt_;
        return;
    }
    MatchController* game = shownMatch(scene_);
    // Also true for a rematch, which brings a new controller. Clearing pressedPlay_ lets onMenu
    // press Play again after this match.
    if (game != nullptr && game != bot_.game()) {
        bot_.follow(game);  // a match opened from the menu
        pressedPlay_ = false;
        bot_.trace("match", bot_.matchesPlayed());
    }
    if (bot_.game() != nullptr && game == bot_.game()) {
        bot_.update();
        if (bot_.next() == Bot::Next::End) {
            afterMatch();
        }
        return;
    }
    // The match followed last is no longer shown, so its pointer is dropped before the other
    // screens are handled.
    bot_.follow(nullptr);
    MainMenu* menu = session_.menu();
    if (menu != nullptr && menu->canvas().activeInHierarchy()) {
        onMenu();
    } else {
        onLoginScreen();
    }
}

void LobbyBot::onLoginScreen() {
    if (submitted_) {
        return;
    }
    for (const auto& root : scene_.roots()) {
        auto* login = root->getBehaviour<LoginController>();
        if (login == nullptr || !root->activeInHierarchy() ||
            (login->loggingInPanel != nullptr && login->loggingInPanel->activeInHierarchy())) {
            continue;
        }
        const std::string user = options_.user.value_or("");
        // Set before the click so the form is sent once. While loggingInPanel is up this line is
        // not reached, and a later update tries again.
        submitted_ = true;
        if (options_.registerPassword) {
            if (login->isLogin) {
                login->switchForm();
            }
            type(login->registerUsername, user);
            type(login->registerPassword, *options_.registerPassword);
            type(login->registerConfirmPassword, *options_.registerPassword);
            login->onRegisterClick();
        } else if (options_.password) {
            if (!login->isLogin) {
                login->switchForm();
            }
            type(login->LoginUsername, user);
            type(login->LoginPassword, *options_.password);
            login->onLoginClick();
        }
        return;
    }
}

void LobbyBot::onMenu() {
    MainMenu* menu = session_.menu();
    bot_.reachedMenu();
    // After Play is pressed the menu may stay up for many updates; this keeps the bot from
    // pressing again until a match is followed.
    if (pressedPlay_ || session_.state().isLookingForGame) {
        return;
    }
    if (bot_.matchesPlayed() >= options_.matches) {
        finish(*menu);
        return;
    }
    if (!playAt_) {
        // A player looks at the menu a moment before pressing Play.
        std::uniform_real_distribution<double> look(0.5, 5.0);
        // Drawn once and kept across updates: at time 10 with a draw of 2, Play is pressed on the
        // first update at 12 or later. The reset below gives the next match its own wait.
        playAt_ = now() + look(random_);
    }
    if (now() < *playAt_) {
        return;
    }
    playAt_.reset();
    type(menu->canvas().findDescendant("GameCodeField"), options_.code);
    menu->onPlay();
    pressedPlay_ = true;
    bot_.trace("play", bot_.matchesPlayed() + 1);
}

void LobbyBot::finish(MainMenu& menu) {
    // The first call opens the panel, calls in the next 2 s return early, and the one after that
    // reads the rows.
    if (!leaderboardAt_) {
        menu.onShowLeaderboardPanel();
        leaderboardAt_ = now() + 2.0;
        return;
    }
    if (now() < *leaderboardAt_) {
        return;
    }
    std::vector<std::string> lines;
    for (const auto& row : menu.leaderboard().rows().children()) {
        const ScreenObject* text = row->child(0);
        if (text != nullptr && text->label) {
            lines.push_back(text->label->text);
        }
    }
    bot_.setLeaderboard(std::move(lines));
    if (options_.onExit == "quit") {
        menu.quitApp();
        endAt_ = now() + 2.5;  // the menu ends the app 2 s later, offline
    } else {
        endAt_ = now() + options_.linger;
    }
}

void LobbyBot::afterMatch() {
    MatchController* game = bot_.game();
    const bool last = bot_.matchesPlayed() >= options_.matches;
    if (last && options_.onExit == "stay") {
        endAt_ = now();
        return;
    }
    // 2.5 s leaves room for the write that a match's quit steps make two seconds later.
    if (last && options_.onExit == "quit") {
        scene_.broadcastQuit();
        endAt_ = now() + 2.5;
        return;
    }
    // Leave to the menu (which resets and shows itself); Play is pressed from there.
    if (game != nullptr) {
        // With "leave" the last match also goes this way: onMenu then finds the match count
        // reached and calls finish.
        scene_.click(*game->view().widgets().leaveButton);
        game->leaveConfirmed();
    }
    bot_.follow(nullptr);
    bot_.playOn();
}

}  // namespace kl
