#include "screens/menu/main_menu.h"
#include "session/own_records.h"

#include <charconv>
#include <utility>

#include "platform/background_worker.h"
#include "platform/required_widgets.h"
#include "platform/scroll_view.h"
#include "screens/menu/coin_bands.h"
#include "screens/menu/leaderboard.h"
#include "session/login_screen_link.h"
#include "session/settings_keys.h"

namespace kl {

namespace {
constexpr const char* kLeaderboardRowTag = "LeaderboardElement";
constexpr const char* kQuittingText = "Quitting\u2026";

float readFloat(const ScreenObject& o, const char* key, float fallback) {
    const auto it = o.data.find(key);
    if (it == o.data.end()) {
        return fallback;
    }
    float value = fallback;
    const std::string& text = it->second;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() ? value : fallback;
}

void setText(ScreenObject* o, const std::string& text) {
    setTextWithShadow(o, nullptr, text);
}
}  // namespace

void MainMenu::show(ScreenObject* o, bool shown) {
    if (o != nullptr) {
        o->setActive(shown);
    }
}

MainMenu::MainMenu(const ControllerContext& context, ScreenObject& canvas, LoginScreenLink& login,
                   MatchScreenLink& matches)
    : Controller(context.services),
      context_(context),
      session_(context.session),
      canvas_(canvas),
      login_(login),
      matches_(matches),
      random_(std::random_device{}()) {
    auto find = [&](const char* name) { return canvas.findDescendant(name); };
    coinsText = find("CoinsText");
    coinsTextShadow = find("CoinsTextShadow");
    nameText = find("NameText");
    nameTextShadow = find("NameTextShadow");
    mainLeaderBoardPanel = find("MainLeaderBoardPanel");
    leaderBoardElementParent = find("LeaderBoardElementParent");
    leaderboardButton = find("LeaderboardButton");
    tutorialButton = find("TutorialButton");
    switchAccountButton = find("SwitchAccountButton");
    tutorialPanel = find("TutorialPanel");
    musicBar = find("MusicBar");
    sfxBar = find("SfxBar");
    boardSideBar = find("BoardSideBar");
    quitButton = find("QuitButton");
    clickSfx = find("ClickSfx");
    playButton = find("PlayButton");
    stopLookingButton = find("StopLookingButton");
    messageText = find("Message");
    gameCodeField = find("GameCodeField");
    thisUI = find("ThisUI");
    leaderboardOwnRow = find("LeaderboardOwnRow");

    if (ScreenObject* viewport = find("LeaderboardScroll");
        viewport != nullptr && leaderBoardElementParent != nullptr) {
        leaderboardScroll = &viewport->addBehaviour<ScrollView>(
            *viewport, *leaderBoardElementParent, readFloat(*viewport, "rowHeight", 84.0f),
            readFloat(*viewport, "rowSpacing", 12.0f));
        leaderboardScroll->onScrolled = guard([this] { leaderboardScrolled(); });
    }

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

    findEnemyTimer_ = timers_.define([this] { findEnemy(); });
    connectWithTheEnemyTimer_ = timers_.define([this] { connectWithTheEnemy(); });
    quitNowTimer_ = timers_.define([this] { quitNow(); });
}

MainMenu::~MainMenu() = default;

void MainMenu::wireButton(const char* name, void (MainMenu::*operation)()) {
    ScreenObject* o = canvas_.findDescendant(name);
    if (o != nullptr && o->button) {
        o->button->onClick(guard([this, operation] { (this->*operation)(); }));
    }
}

void MainMenu::create() {
    Settings& settings = services_.settings;
    const bool musicOff = settings.getInt(settings_keys::Music) == -1;
    show(musicBar, musicOff);
    services_.audio.setMusicVolume(musicOff ? 0.0f : 0.1f);
    show(sfxBar, settings.getInt(settings_keys::Sfx) == -1);
    show(boardSideBar, settings.getInt(settings_keys::MyPiecesAtBottom) != 1);
    chooseGameStore();
    timers_.invokeRepeating(findEnemyTimer_, 0.0, 5.0);
    timers_.invokeRepeating(connectWithTheEnemyTimer_, 0.0, 1.0);
}

void MainMenu::showMenuPanel() {
    show(thisUI, true);
}

void MainMenu::setMenuEnabled(bool on) {
    enabled = on;
}

void MainMenu::playClick() {
    if (services_.settings.getInt(settings_keys::Sfx) == 0 && clickSfx != nullptr &&
        clickSfx->sound) {
        services_.scene.playSound(*clickSfx->sound);
    }
}

void MainMenu::writeOwnRecord() {
    pollsBeforeOwnWrite_ = pollsSent_;
    context_.store.write(context_.settings.mainLink, session_.username, ownAccountRecord(session_));
}

void MainMenu::setMessage(const std::string& text) {
    setText(messageText, text);
}

void MainMenu::showStopLooking(bool responds) {
    if (stopLookingButton != nullptr && stopLookingButton->button) {
        stopLookingButton->button->enabled = responds;
        stopLookingButton->button->interactable = responds;
        services_.scene.markChanged();
    }
}

void MainMenu::reset() {
    showStopLooking(true);
    show(playButton, true);
    show(stopLookingButton, false);

    setMessage("");
    lookForEnemy = false;
    session_.isInGame = false;
    foundEnemy = false;
    abandonClaim();
    enemyUser.reset();
    show(messageText, false);

    if (session_.coins < 0) {
        session_.coins = 0;
    }
    setTextWithShadow(coinsText, coinsTextShadow, coinsWithTitle(session_.coins));
    setTextWithShadow(nameText, nameTextShadow, "Hello " + session_.username + "!");

    show(gameCodeField, true);
    if (gameCodeField != nullptr && gameCodeField->textInput) {
        gameCodeField->textInput->text.clear();
    }

    session_.currentPieceId = -1;
    session_.finalMoveRow = -1;
    session_.finalMoveColumn = -1;
    session_.roundTimer = 90;
    session_.isMyTurn = false;

    show(switchAccountButton, true);
    show(leaderboardButton, true);
    show(tutorialButton, true);

    chooseGameStore();

    session_.isLookingForGame = false;
    session_.isInGame = false;
    session_.isOnline = true;
    writeOwnRecord();

    for (const std::string& base : context_.settings.gameDatabases) {
        context_.store.remove(base, session_.username);
    }

    context_.ads.ShowInterstitial();
    context_.ads.HideBanner();
}

void MainMenu::removeLeaderboardRows() {
    rowNames_.clear();
    if (leaderboardScroll != nullptr) {
        leaderBoardElementParent = &leaderboardScroll->clear(services_.scene);
        return;
    }
    for (ScreenObject* row : services_.scene.findWithTag(kLeaderboardRowTag)) {
        services_.scene.destroy(*row);
    }
}

void MainMenu::onShowLeaderboardPanel() {
    context_.ads.ShowInterstitial();
    show(mainLeaderBoardPanel, true);
    removeLeaderboardRows();
    fillLeaderboardPanel();
}

void MainMenu::fillLeaderboardNow() {
    if (leaderBoardElementParent == nullptr) {
        return;
    }
    // The reading and the sort run off the main thread; the rows are made on it.
    auto show = guard([this](std::vector<LeaderboardEntry> entries) { showLeaderboard(entries); });
    services_.worker.submit([text = storeText, show]() mutable -> BackgroundWorker::MainTask {
        return [show, entries = leaderboardEntries(text)]() mutable { show(std::move(entries)); };
    });
}

void MainMenu::showLeaderboard(const std::vector<LeaderboardEntry>& entries) {
    if (leaderBoardElementParent == nullptr) {
        return;
    }
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const LeaderboardEntry& entry = entries[k];
        if (rowNames_.count(entry.name) != 0) {
            continue;  // its rank number stays used
        }
        if (!addLeaderboardRow(k + 1, entry)) {
            return;
        }
        if (entry.name == session_.username) {
            showOwnRank(std::to_string(k + 1));
        }
    }
    pageLoading_ = false;
    if (leaderboardScroll != nullptr) {
        leaderboardScroll->refresh();
    }
}

void MainMenu::onHideLeaderboardPanel() {
    playClick();
    show(mainLeaderBoardPanel, false);
}

void MainMenu::onTutorialPress() {
    playClick();
    show(tutorialPanel, true);
}

void MainMenu::onBackTutorialPress() {
    playClick();
    show(tutorialPanel, false);
}

void MainMenu::onMusicClick() {
    Settings& settings = services_.settings;
    if (settings.getInt(settings_keys::Music) == -1) {
        show(musicBar, false);
        settings.setInt(settings_keys::Music, 0);
        services_.audio.setMusicVolume(0.1f);
    } else {
        show(musicBar, true);
        settings.setInt(settings_keys::Music, -1);
        services_.audio.setMusicVolume(0.0f);
    }
}

void MainMenu::onSfxClick() {
    Settings& settings = services_.settings;
    const bool wasOff = settings.getInt(settings_keys::Sfx) == -1;
    show(sfxBar, !wasOff);
    settings.setInt(settings_keys::Sfx, wasOff ? 0 : -1);
}

void MainMenu::onBoardSideClick() {
    Settings& settings = services_.settings;
    const bool wasOn = settings.getInt(settings_keys::MyPiecesAtBottom) == 1;
    show(boardSideBar, wasOn);
    settings.setInt(settings_keys::MyPiecesAtBottom, wasOn ? 0 : 1);
}

bool MainMenu::onBackPressed() {
    for (auto [panel, close] :
         {std::pair{tutorialPanel, &MainMenu::onBackTutorialPress},
          std::pair{mainLeaderBoardPanel, &MainMenu::onHideLeaderboardPanel}}) {
        if (panel != nullptr && panel->activeInHierarchy()) {
            (this->*close)();
            return true;
        }
    }
    return false;
}

void MainMenu::onSwitchAccount() {
    playClick();
    session_.isOnline = false;
    writeOwnRecord();
    services_.settings.remove(settings_keys::LoginUsername);
    services_.settings.remove(settings_keys::LoginPassword);
    login_.openLoginScreen();
    canvas_.setActive(false);
}

void MainMenu::quitApp() {
    playClick();
    abandonClaim();
    session_.isLookingForGame = false;
    session_.isInGame = false;
    session_.isOnline = false;
    writeOwnRecord();
    // The app ends two seconds later; the player sees at once that it is on its way.
    setMessage(kQuittingText);
    show(messageText, true);
    if (quitButton != nullptr && quitButton->button) {
        quitButton->button->interactable = false;
    }
    timers_.invoke(quitNowTimer_, 2.0);
}

void MainMenu::quitNow() {
    services_.app.quit();
}

void MainMenu::onApplicationFocus(bool hasFocus) {
    if (session_.isInGame || !canvas_.activeInHierarchy()) {
        return;
    }
    session_.isOnline = hasFocus;
    writeOwnRecord();
}

std::expected<MainMenu*, std::string> openMainMenu(const ControllerContext& context,
                                                   LoginScreenLink& login,
                                                   MatchScreenLink& matches) {
    Scene& scene = context.services.scene;
    for (const auto& root : scene.roots()) {
        if (root->name() == "MenuCanvas" && !scene.isPendingDestroy(*root)) {
            if (auto* menu = root->getBehaviour<MainMenu>()) {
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
        scene.destroy(*canvas);
        return std::unexpected(widgets.error());
    }
    MainMenu& menu = canvas->addBehaviour<MainMenu>(context, *canvas, login, matches);
    menu.create();
    return &menu;
}

}  // namespace kl
