/*
 * Runs the main menu screen, from finding or building its canvas to handing the player over to a
 * match, the login screen or the end of the app. openMainMenu() checks the widgets before MainMenu
 * is constructed, and create() then applies the stored settings and settles a match that an
 * earlier run left open. reset() brings the menu back to idle and erases the note of that match,
 * so create() has to come first. onPlay() starts the search in `matchmaking_`, and openMatch()
 * opens the match screen and notes the match on the device. The session is shared by all these
 * steps: its flags are changed first, and writeOwnRecord() is called after them.
 */
#include "screens/menu/main_menu.h"

#include <algorithm>
#include <utility>

#include "platform/required_widgets.h"
#include "screens/menu/coin_bands.h"
#include "session/coins.h"
#include "session/login_screen_link.h"
#include "session/open_match_note.h"
#include "session/player_notices.h"
#include "session/settings_keys.h"

namespace kl {

namespace {
constexpr const char* kQuittingText = "Quitting\u2026";
// What leaving a match costs.
constexpr int kCoinsPerQuit = 100;

void show(ScreenObject& o, bool shown) {
    o.setActive(shown);
}

// Dereferences the result unchecked: a name used here must also be in the list that openMainMenu()
// passes to requireWidgets().
ScreenObject& required(ScreenObject& canvas, const char* name) {
    return *canvas.findDescendant(name);
}
}  // namespace

// The widgets found without required() are optional and stay null on a canvas that lacks them, so
// they need a test before each use.
MenuWidgets::MenuWidgets(ScreenObject& canvas)
    : thisUI(required(canvas, "ThisUI")),
      coinsText(required(canvas, "CoinsText")),
      coinsTextShadow(canvas.findDescendant("CoinsTextShadow")),
      nameText(required(canvas, "NameText")),
      nameTextShadow(required(canvas, "NameTextShadow")),
      message(required(canvas, "Message")),
      playButton(required(canvas, "PlayButton")),
      stopLookingButton(required(canvas, "StopLookingButton")),
      gameCodeField(required(canvas, "GameCodeField")),
      leaderboardButton(required(canvas, "LeaderboardButton")),
      leaderboardPanel(required(canvas, "MainLeaderBoardPanel")),
      tutorialButton(required(canvas, "TutorialButton")),
      tutorialPanel(required(canvas, "TutorialPanel")),
      switchAccountButton(required(canvas, "SwitchAccountButton")),
      quitButton(required(canvas, "QuitButton")),
      musicBar(required(canvas, "MusicBar")),
      sfxBar(required(canvas, "SfxBar")),
      boardSideBar(canvas.findDescendant("BoardSideBar")),
      clickSfx(required(canvas, "ClickSfx")),
      computerButton(canvas.findDescendant("ComputerButton")),
      computerLevelButton(canvas.findDescendant("ComputerLevelButton")),
      computerOffer(canvas.findDescendant("ComputerOfferButton")) {}

// `leaderboard_` takes its panel from `widgets_`, so the widgets have to be constructed before it.
// Nothing is read from the settings or the store in this body; that waits for create().
MainMenu::MainMenu(const ControllerContext& context, ScreenObject& canvas, LoginScreenLink& login,
                   MatchScreenLink& matches)
    : Controller(context.services),
      context_(context),
      session_(context.session),
      canvas_(canvas),
      login_(login),
      matches_(matches),
      widgets_(canvas),
      matchmaking_(context, timers_, *this),
      leaderboard_(context, timers_, canvas, widgets_.leaderboardPanel) {
    wireButton("PlayButton", &MainMenu::onPlay);
    wireButton("StopLookingButton", &MainMenu::onStopLooking);
    wireButton("LeaderboardButton", &MainMenu::onShowLeaderboardPanel);
    wireButton("LeaderboardCloseButton", &MainMenu::onHideLeaderboardPanel);
    wireButton("TutorialButton", &MainMenu::onTutorialPress);
    wireButton("TutorialBackButton", &MainMenu::onBackTutorialPress);
    wireButton("MusicButton", &MainMenu::onMusicClick);
    wireButton("SfxButton", &MainMenu::onSfxClick);
    wireButton("BoardSideButton", &MainMenu::onBoardSideClick);
    wireButton("SwitchAccountButton", &MainMenu::onSwitchAccount);
    wireButton("QuitButton", &MainMenu::quitApp);
    wireButton("ComputerButton", &MainMenu::onPlayComputer);
    wireButton("ComputerLevelButton", &MainMenu::onComputerLevel);
    wireButton("ComputerOfferButton", &MainMenu::onTakeComputerOffer);
    // Both timers are only defined here: quitApp() starts the first, onPlay() the second.
    quitNowTimer_ = timers_.define([this] { quitNow(); });
    computerOfferTimer_ = timers_.define([this] { updateComputerOffer(); });
}

MainMenu::~MainMenu() = default;

// A name that is missing or has no button is passed over silently. The board side and computer
// buttons rely on this, as a canvas may come without them.
void MainMenu::wireButton(const char* name, void (MainMenu::*operation)()) {
    ScreenObject* o = canvas_.findDescendant(name);
    if (o != nullptr && o->button) {
        o->button->onClick(guard([this, operation] { (this->*operation)(); }));
    }
}

void MainMenu::create() {
    Settings& settings = services_.settings;
    // Music and sounds count as off only at -1; any other stored value means on. The bar is the
    // mark for off, so it is shown exactly then.
    const bool musicOff = settings.getInt(settings_keys::Music) == -1;
    show(widgets_.musicBar, musicOff);
    services_.audio.setMusicVolume(musicOff ? 0.0f : 0.1f);
    show(widgets_.sfxBar, settings.getInt(settings_keys::Sfx) == -1);
    if (widgets_.boardSideBar != nullptr) {
        // This bar also marks the off state, but here on is the value 1 and everything else is
        // off.
        show(*widgets_.boardSideBar, settings.getInt(settings_keys::MyPiecesAtBottom) != 1);
    }
    showComputerLevel();
    // Has to run before the first reset(), which would erase the note unread and show the coins
    // without the result of that match.
    settleMatchLeftByADeadDevice();
    matchmaking_.chooseGameStore();
    matchmaking_.startTicks();
}

void MainMenu::settleMatchLeftByADeadDevice() {
    const Settings& settings = services_.settings;
    // The note counts only for the same user with the same coins as when the match began. With 500
    // noted, an account that now has 400 has changed since, so nothing is booked a second time.
    const bool left = settings.has(settings_keys::OpenMatchUser) &&
                      settings.has(settings_keys::OpenMatchCoins) &&
                      settings.getString(settings_keys::OpenMatchUser) == session_.username &&
                      settings.getInt(settings_keys::OpenMatchCoins) == session_.coins;
    // Read before forgetOpenMatch() below clears the note.
    const bool won = settings.getInt(settings_keys::OpenMatchWon) == 1;
    // Forgotten either way: a match is settled once. The reset that follows a login writes
    // the account with the coins.
    forgetOpenMatch(services_.settings);
    // With 500 coins noted and still on the account, a won match gives 600 and an unfinished one
    // 400. An account with 60 ends at 0, not at -40.
    if (left && won) {
        session_.coins = addCoins(session_.coins, kCoinsPerQuit);
        services_.log.write("menu: a match this device won before it ended is booked now");
    } else if (left) {
        session_.coins = std::max(0, addCoins(session_.coins, -kCoinsPerQuit));
        services_.log.write("menu: a match left unfinished by this device counts as lost");
    }
}

void MainMenu::showMenuPanel() {
    show(widgets_.thisUI, true);
}

void MainMenu::setMenuEnabled(bool on) {
    enabled = on;
}

void MainMenu::playClick() {
    // Needs both the player's setting and a sound on the widget; without either, the click stays
    // silent.
    if (soundsOn(services_.settings) && widgets_.clickSfx.sound) {
        services_.scene.playSound(*widgets_.clickSfx.sound);
    }
}

void MainMenu::setMessage(const std::string& text) {
    setTextWithShadow(&widgets_.message, nullptr, text);
}

void MainMenu::showStopLooking(bool responds) {
    if (widgets_.stopLookingButton.button) {
        // The button's fields are written directly, so the scene has to be told of the change with
        // markChanged().
        widgets_.stopLookingButton.button->enabled = responds;
        widgets_.stopLookingButton.button->interactable = responds;
        services_.scene.markChanged();
    }
}

void MainMenu::matchmakingChanged() {
    // Comes before the idle test, because the computer offer has to follow the end of a search
    // too.
    updateComputerOffer();
    // Leaving here also keeps the text of screenNotOpened() on the screen, which is set after the
    // search has been stopped.
    if (matchmaking_.idle()) {
        return;  // the idle menu shows no search
    }
    setMessage(matchmaking_.searchLine());
    showStopLooking(matchmaking_.stopLookingResponds());
}

void MainMenu::showIdleButtons() {
    showStopLooking(true);
    show(widgets_.playButton, true);
    show(widgets_.stopLookingButton, false);
    show(widgets_.gameCodeField, true);
    show(widgets_.switchAccountButton, true);
    show(widgets_.leaderboardButton, true);
    show(widgets_.tutorialButton, true);
    // The start time and the timer belong to one search and are dropped together, or an offer to
    // play the computer could still come up on the idle menu.
    lookingSince_.reset();
    timers_.cancel(computerOfferTimer_);
    showComputerButtons(true);
}

// Used after a login, after a match and when a search is given up. It may run at any time on an
// idle menu, since each step sets a fixed state and does not build on the last one.
void MainMenu::reset() {
    forgetOpenMatch(services_.settings);  // back from any match: it was settled there
    showIdleButtons();
    setMessage("");
    matchmaking_.stop();
    show(widgets_.message, false);

    // Done before the coins are shown and the own record is written, so that neither gets a
    // negative count.
    if (session_.coins < 0) {
        session_.coins = 0;
    }
    setTextWithShadow(&widgets_.coinsText, widgets_.coinsTextShadow,
                      coinsWithTitle(session_.coins));
    setTextWithShadow(&widgets_.nameText, &widgets_.nameTextShadow,
                      "Hello " + session_.username + "!");

    if (widgets_.gameCodeField.textInput) {
        widgets_.gameCodeField.textInput->text.clear();
    }

    // -1 stands for no piece and no square; nothing of the last match may reach the next one.
    session_.currentPieceId = -1;
    session_.finalMoveRow = -1;
    session_.finalMoveColumn = -1;
    session_.roundTimer = 90;
    session_.isMyTurn = false;

    matchmaking_.chooseGameStore();

    // The three flags are set before writeOwnRecord(), so that the record is written for a player
    // who is online and free.
    session_.isLookingForGame = false;
    session_.isInGame = false;
    session_.isOnline = true;
    matchmaking_.writeOwnRecord();

    // The player's entry may be in any of the game databases, not just the one chosen now, so it
    // is removed from each. One left behind would outlive the search or match it was made for.
    for (const std::string& base : context_.settings.gameDatabases) {
        context_.store.remove(base, session_.username);
    }

    context_.ads.ShowInterstitial();
    context_.ads.HideBanner();
}

void MainMenu::onPlay() {
    playClick();
    show(widgets_.leaderboardButton, false);
    show(widgets_.switchAccountButton, false);
    show(widgets_.playButton, false);
    show(widgets_.stopLookingButton, true);
    show(widgets_.message, true);

    // The code is copied before the field is hidden and the search begins. An empty one means a
    // game with anybody and stores Friendly as 0; any text, such as "abc", stores 1.
    session_.gameCode =
        widgets_.gameCodeField.textInput ? widgets_.gameCodeField.textInput->text : std::string();
    services_.settings.setInt(settings_keys::Friendly, session_.gameCode.empty() ? 0 : 1);

    show(widgets_.gameCodeField, false);
    show(widgets_.tutorialButton, false);
    showComputerButtons(false);
    // Set before start(), as matchmakingChanged() updates the computer offer and may be called
    // once the search runs.
    lookingSince_ = timers_.now();
    timers_.invoke(computerOfferTimer_, kComputerOfferAfter);
    matchmaking_.start();
}

// Giving up a search is a full reset, so it also removes the player's entries from the game
// databases and shows an interstitial ad.
void MainMenu::onStopLooking() {
    reset();
}

void MainMenu::openMatch() {
    // A match canvas already in the scene means that this pairing has been opened; a second call
    // must not open another one or note the match again. Instances carry the template's name with
    // "(Clone)" at the end.
    if (services_.scene.find(context_.settings.gameCanvas + "(Clone)") != nullptr) {
        return;
    }
    if (auto opened = matches_.openMatch(*this); !opened) {
        // The pairing cannot be played here: the menu goes back to idle and says so.
        matchmaking_.stop();
        // Cleared before the record is written, or the account would still be listed as looking
        // for a game.
        session_.isLookingForGame = false;
        matchmaking_.writeOwnRecord();
        showIdleButtons();
        // Comes last so that stopping the search cannot write over the message.
        screenNotOpened("match", opened.error());
        return;
    }
    // Noted only once the screen is open, so a match that could not be opened never costs coins.
    // settleMatchLeftByADeadDevice() compares this note at the next start.
    noteOpenMatch(services_.settings, session_);
    show(widgets_.thisUI, false);
    notifyPlayer(services_, notice_texts::MatchFound);
}

void MainMenu::screenNotOpened(const std::string& screen, const std::string& reason) {
    services_.log.write("menu: cannot open the " + screen + " screen: " + reason);
    setMessage("The " + screen + " screen could not be opened");
    // reset() leaves the message widget hidden, so setting the text alone might show nothing.
    show(widgets_.message, true);
}

void MainMenu::onShowLeaderboardPanel() {
    context_.ads.ShowInterstitial();
    leaderboard_.open();
}

void MainMenu::onHideLeaderboardPanel() {
    playClick();
    leaderboard_.close();
}

void MainMenu::onTutorialPress() {
    playClick();
    show(widgets_.tutorialPanel, true);
}

void MainMenu::onBackTutorialPress() {
    playClick();
    show(widgets_.tutorialPanel, false);
}

void MainMenu::onMusicClick() {
    Settings& settings = services_.settings;
    // Switches between -1 (off) and 0 (on), and sets the volume at once. The 0.1 has to match the
    // one in create(), or the music would change its loudness after a restart.
    if (settings.getInt(settings_keys::Music) == -1) {
        show(widgets_.musicBar, false);
        settings.setInt(settings_keys::Music, 0);
        services_.audio.setMusicVolume(0.1f);
    } else {
        show(widgets_.musicBar, true);
        settings.setInt(settings_keys::Music, -1);
        services_.audio.setMusicVolume(0.0f);
    }
}

void MainMenu::onSfxClick() {
    Settings& settings = services_.settings;
    // The old state is read once, before it is overwritten. From -1 the bar goes away and 0 is
    // stored; from anything else the bar comes up and -1 is stored.
    const bool wasOff = settings.getInt(settings_keys::Sfx) == -1;
    show(widgets_.sfxBar, !wasOff);
    settings.setInt(settings_keys::Sfx, wasOff ? 0 : -1);
}

void MainMenu::onBoardSideClick() {
    Settings& settings = services_.settings;
    const bool wasOn = settings.getInt(settings_keys::MyPiecesAtBottom) == 1;
    if (widgets_.boardSideBar != nullptr) {
        // Turning the option off brings the bar up, so the old state is just what the bar has to
        // show. The setting changes even on a canvas without the bar.
        show(*widgets_.boardSideBar, wasOn);
    }
    settings.setInt(settings_keys::MyPiecesAtBottom, wasOn ? 0 : 1);
}

// One press closes one panel at most, the tutorial before the leaderboard. False tells the caller
// that the menu had nothing to close.
bool MainMenu::onBackPressed() {
    if (widgets_.tutorialPanel.activeInHierarchy()) {
        onBackTutorialPress();
        return true;
    }
    if (leaderboard_.shown()) {
        onHideLeaderboardPanel();
        return true;
    }
    return false;
}

void MainMenu::onSwitchAccount() {
    playClick();
    // The account is written as offline while the session still names it, before the login screen
    // can put another player there.
    session_.isOnline = false;
    matchmaking_.writeOwnRecord();
    services_.settings.remove(settings_keys::LoginUsername);
    services_.settings.remove(settings_keys::LoginPassword);
    services_.settings.remove(settings_keys::LoginOwnerKey);
    if (auto opened = login_.openLoginScreen(); !opened) {
        // The player stays here, logged in (the remembered login is forgotten as asked).
        session_.isOnline = true;
        matchmaking_.writeOwnRecord();
        screenNotOpened("login", opened.error());
        return;
    }
    // The canvas is only hidden, not destroyed; openMainMenu() finds it again and returns the same
    // menu.
    canvas_.setActive(false);
}

void MainMenu::quitApp() {
    playClick();
    // The search ends before the flags are cleared and the record is written, so the record is the
    // last word on this player.
    matchmaking_.stop();
    session_.isLookingForGame = false;
    session_.isInGame = false;
    session_.isOnline = false;
    matchmaking_.writeOwnRecord();
    // The app ends two seconds later; the player sees at once that it is on its way.
    setMessage(kQuittingText);
    show(widgets_.message, true);
    if (widgets_.quitButton.button) {
        // A second press during the wait would go through the whole farewell again.
        widgets_.quitButton.button->interactable = false;
    }
    timers_.invoke(quitNowTimer_, 2.0);
}

void MainMenu::quitNow() {
    services_.app.quit();
}

void MainMenu::onApplicationFocus(bool hasFocus) {
    // During a match the menu leaves the record alone. With the canvas hidden the player may be on
    // the login screen, and coming back to the app there would mark the account just left as
    // online again.
    if (session_.isInGame || !canvas_.activeInHierarchy()) {
        return;
    }
    session_.isOnline = hasFocus;
    matchmaking_.writeOwnRecord();
}

std::expected<MainMenu*, std::string> openMainMenu(const ControllerContext& context,
                                                   LoginScreenLink& login,
                                                   MatchScreenLink& matches) {
    Scene& scene = context.services.scene;
    for (const auto& root : scene.roots()) {
        // A canvas marked for destruction can still be among the roots; returning its menu would
        // leave the caller with an object about to vanish.
        if (root->name() == "MenuCanvas" && !scene.isPendingDestroy(*root)) {
            if (auto* menu = root->getBehaviour<MainMenu>()) {
                // The menu found is shown as it is: create() does not run again, and a fresh idle
                // state takes a call of reset().
                root->setActive(true);
                return menu;
            }
        }
    }
    ScreenObject* canvas = scene.instantiate("MenuCanvas", nullptr, std::string("MenuCanvas"));
    if (canvas == nullptr) {
        return std::unexpected(std::string("main menu template 'MenuCanvas' is missing"));
    }
    // Every widget that MainMenu finds on its screen; the coins line may have no shadow.
    const auto widgets = requireWidgets(*canvas, "main menu",
                                        {"CoinsText",
                                         "NameText",
                                         "NameTextShadow",
                                         "MainLeaderBoardPanel",
                                         "LeaderBoardElementParent",
                                         "LeaderboardScroll",
                                         "LeaderboardButton",
                                         "LeaderboardCloseButton",
                                         "TutorialButton",
                                         "TutorialBackButton",
                                         "TutorialPanel",
                                         "SwitchAccountButton",
                                         "MusicButton",
                                         "MusicBar",
                                         "SfxButton",
                                         "SfxBar",
                                         "ClickSfx",
                                         "PlayButton",
                                         "StopLookingButton",
                                         "Message",
                                         "GameCodeField",
                                         "ThisUI",
                                         "QuitButton"});
    if (!widgets) {
        // Without this the incomplete canvas would stay in the scene with no menu behind it, and
        // each further try would add one more.
        scene.destroy(*canvas);
        return std::unexpected(widgets.error());
    }
    // Safe to construct only now, as the constructor dereferences the widgets checked above. The
    // canvas owns the menu as a behaviour; the caller gets a plain pointer.
    MainMenu& menu = canvas->addBehaviour<MainMenu>(context, *canvas, login, matches);
    menu.create();
    return &menu;
}

}  // namespace kl
