/*
 * Binds the widgets of a MenuCanvas copy to the menu's controller and handles its buttons, apart
 * from looking for an enemy. openMainMenu builds the canvas once, then calls create, which loads
 * the sound settings and starts two repeating timers; later calls find the same canvas again.
 * Button handlers change the shared static fields first and then publish them through
 * writeOwnRecord. Reset is the way back to the idle menu: it clears the pairing and move fields,
 * picks the next game store and publishes the result. The leaderboard is filled later, when the
 * store's answer arrives in allDataBase, which matchmaking also overwrites.
 */
#include "lobby/connecting.h"

#include <charconv>

#include "accounts/register_login.h"
#include "lobby/coin_bands.h"
#include "lobby/leaderboard.h"
#include "lobby/login_screen_link.h"
#include "lobby/settings_keys.h"
#include "match/game_script.h"
#include "match/match_screen.h"
#include "platform/scroll_view.h"

namespace kl {

namespace {
// Candidate numbers start at 1, hence the one slot beyond a round number. InterogateDataBase
// assigns a longer list if the scan limit needs it.
constexpr int kNameSlots = 10001;
// Must equal the tag on the row template, whose own name is spelled differently. It matters only
// when there is no scroll view to clear.
constexpr const char* kLeaderboardRowTag = "LeaderboardElement";

// Reads a leading number regardless of locale: "84.5" gives 84.5 and "84px" gives 84. A missing
// key, text that starts with no number (" 84" and "+84" included) or a value out of range gives
// the fallback.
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

// Accepts null, so a template that lacks a widget loses that widget only and callers need no
// check.
void Connecting::show(ScreenObject* o, bool shown) {
    if (o != nullptr) {
        o->setActive(shown);
    }
}

Connecting::Connecting(const ControllerContext& context, ScreenObject& canvas,
                       LoginScreenLink& login)
    : Controller(context.services), context_(context), canvas_(canvas), login_(login) {
    auto find = [&](const char* name) { return canvas.findDescendant(name); };
    CoinsText = find("CoinsText");
    CoinsTextShadow = find("CoinsTextShadow");
    NameText = find("NameText");
    NameTextShadow = find("NameTextShadow");
    MainLeaderBoardPanel = find("MainLeaderBoardPanel");
    LeaderBoardElementParent = find("LeaderBoardElementParent");
    LeaderboardButton = find("LeaderboardButton");
    TutorialButton = find("TutorialButton");
    SwitchAccountButton = find("SwitchAccountButton");
    TutorialPanel = find("TutorialPanel");
    MusicBar = find("MusicBar");
    SfxBar = find("SfxBar");
    clickSfx = find("ClickSfx");
    PlayButton = find("PlayButton");
    StopLookingButton = find("StopLookingButton");
    Message = find("Message");
    GameCodeField = find("GameCodeField");
    ThisUI = find("ThisUI");

    // The view needs both the viewport and the row parent. Without them LeaderboardScroll stays
    // null, and rows are removed by tag instead.
    if (ScreenObject* viewport = find("LeaderboardScroll");
        viewport != nullptr && LeaderBoardElementParent != nullptr) {
        LeaderboardScroll = &viewport->addBehaviour<ScrollView>(
            *viewport, *LeaderBoardElementParent, readFloat(*viewport, "rowHeight", 84.0f),
            readFloat(*viewport, "rowSpacing", 12.0f));
    }

    wireButton("PlayButton", &Connecting::OnPlay);
    wireButton("StopLookingButton", &Connecting::OnStopLooking);
    wireButton("LeaderboardButton", &Connecting::OnShowLeaderboardPanel);
    wireButton("LeaderboardCloseButton", &Connecting::OnHideLeaderboardPanel);
    wireButton("TutorialButton", &Connecting::onTutorialPress);
    wireButton("TutorialBackButton", &Connecting::onBackTutorialPress);
    wireButton("MusicButton", &Connecting::OnMusicClick);
    wireButton("SfxButton", &Connecting::OnSfxClick);
    wireButton("SwitchAccountButton", &Connecting::OnSwitchAccount);
    wireButton("QuitButton", &Connecting::QuitApp);

    // This only names the operations; create and QuitApp start them by the same strings, so a
    // renamed one must change in both places.
    timers_.define("FindEnemy", [this] { FindEnemy(); });
    timers_.define("ConnectWithTheEnemy", [this] { ConnectWithTheEnemy(); });
    timers_.define("QuitNow", [this] { QuitNow(); });
}

// A widget that is missing or has no button is skipped without a message, so a misspelt name shows
// up only as a dead button.
void Connecting::wireButton(const char* name, void (Connecting::*operation)()) {
    ScreenObject* o = canvas_.findDescendant(name);
    if (o != nullptr && o->button) {
        o->button->onClick(guard([this, operation] { (this->*operation)(); }));
    }
}

void Connecting::create() {
    Settings& settings = services_.settings;
    // -1 means off and other values count as on. The bar is the mark for "off", so it is shown
    // exactly when the volume is 0.
    const bool musicOff = settings.getInt(settings_keys::Music) == -1;
    show(MusicBar, musicOff);
    services_.audio.setMusicVolume(musicOff ? 0.0f : 0.1f);
    show(SfxBar, settings.getInt(settings_keys::Sfx) == -1);
    chooseGameStore();
    DatabaseUsernames.assign(kNameSlots, std::string());
    // Both timers keep ticking while the menu is idle; their operations return at once until
    // OnPlay sets LookForEnemy. Calling create twice would start them a second time.
    timers_.invokeRepeating("FindEnemy", 0.0, 5.0);
    timers_.invokeRepeating("ConnectWithTheEnemy", 0.0, 1.0);
}

void Connecting::showMenuPanel() {
    show(ThisUI, true);
}

void Connecting::setMenuEnabled(bool on) {
    enabled = on;
}

void Connecting::playClick() {
    // Plays only on the exact value 0; OnSfxClick stores nothing but 0 and -1.
    if (services_.settings.getInt(settings_keys::Sfx) == 0 && clickSfx != nullptr &&
        clickSfx->sound) {
        services_.scene.playSound(*clickSfx->sound);
    }
}

// Callers set the shared fields (online, looking, in game) before this call; keep that order when
// adding one.
void Connecting::writeOwnRecord() {
    context_.store.write(context_.settings.MainLink, Username, User{});
}

void Connecting::setMessage(const std::string& text) {
    setText(Message, text);
}

// Switches whether the button reacts, not whether it is seen. It is turned off once an enemy is
// found, so the player cannot back out while the pairing is being settled. The fields are set
// directly, so the scene has to be told of the change.
void Connecting::showStopLooking(bool responds) {
    if (StopLookingButton != nullptr && StopLookingButton->button) {
        StopLookingButton->button->enabled = responds;
        StopLookingButton->button->interactable = responds;
        services_.scene.markChanged();
    }
}

void Connecting::Reset() {
    showStopLooking(true);
    show(PlayButton, true);
    show(StopLookingButton, false);

    setMessage("");
    // With this false, answers still on their way to a matchmaking read are dropped when they
    // arrive.
    LookForEnemy = false;
    isInGame = false;
    foundEnemy = false;
    enemyUser.reset();
    claimed_.reset();
    show(Message, false);

    // Coins are raised to 0 before they are shown and before the own record is written: a balance
    // of -5 appears as 0.
    if (RegisterLogin::Coins < 0) {
        RegisterLogin::Coins = 0;
    }
    setTextWithShadow(CoinsText, CoinsTextShadow, coinsWithTitle(RegisterLogin::Coins));
    setTextWithShadow(NameText, NameTextShadow, "Hello " + Username + "!");

    show(GameCodeField, true);
    if (GameCodeField != nullptr && GameCodeField->textInput) {
        GameCodeField->textInput->text.clear();
    }

    // The same "no move" values that GameScript::start sets.
    CurrentPieceId = -1;
    FinalMoveRow = -1;
    FinalMoveColumn = -1;
    RoundTimer = 90;
    isMyTurn = false;

    show(SwitchAccountButton, true);
    show(LeaderboardButton, true);
    show(TutorialButton, true);

    chooseGameStore();

    // Cleared before the write below, because the pairing test on other devices rejects a record
    // that is not looking.
    isLookingForGame = false;
    isInGame = false;
    RegisterLogin::isOnline = true;
    writeOwnRecord();

    // The store in use changes with the number of matches played, so an old match record may lie
    // in more than one of them.
    for (const std::string& base : context_.settings.GameDatabases) {
        context_.store.remove(base, Username);
    }

    context_.ads.ShowInterstitial();
    context_.ads.HideBanner();
}

void Connecting::removeLeaderboardRows() {
    rowNames_.clear();
    if (LeaderboardScroll != nullptr) {
        // clear returns the content object to use from now on; rows must be added to that one, not
        // to the pointer held before.
        LeaderBoardElementParent = &LeaderboardScroll->clear(services_.scene);
        return;
    }
    for (ScreenObject* row : services_.scene.findWithTag(kLeaderboardRowTag)) {
        services_.scene.destroy(*row);
    }
}

void Connecting::OnShowLeaderboardPanel() {
    context_.ads.ShowInterstitial();
    show(MainLeaderBoardPanel, true);
    removeLeaderboardRows();
    FillLeaderboardPanel();
}

void Connecting::FillLeaderboardPanel() {
    removeLeaderboardRows();
    // The panel stays empty until this answer arrives. If the panel is opened twice quickly, both
    // answers fill it, and rowNames_ keeps the second from repeating rows.
    context_.store.readTree(context_.settings.MainLink, guard([this](std::string text) {
                                allDataBase = std::move(text);
                                FillLeaderboardNow();
                            }));
}

void Connecting::FillLeaderboardNow() {
    if (LeaderBoardElementParent == nullptr) {
        return;
    }
    const std::vector<LeaderboardEntry> entries = leaderboardEntries(allDataBase);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const LeaderboardEntry& entry = entries[k];
        // Entries Ann, Bob, Ann, Cid give the rows 1 Ann, 2 Bob and 4 Cid.
        if (!rowNames_.insert(entry.name).second) {
            continue;  // its rank number stays used
        }
        ScreenObject* row = services_.scene.instantiate(context_.settings.LeaderBoardElement,
                                                        LeaderBoardElementParent, entry.name);
        if (row == nullptr) {
            return;
        }
        if (row->childCount() > 0) {
            setText(row->child(0), leaderboardLine(static_cast<int>(k) + 1, entry));
        }
        row->localScale = {1.0f, 1.0f, 1.0f};
    }
    if (LeaderboardScroll != nullptr) {
        LeaderboardScroll->refresh();
    }
}

void Connecting::OnHideLeaderboardPanel() {
    playClick();
    show(MainLeaderBoardPanel, false);
}

void Connecting::onTutorialPress() {
    playClick();
    show(TutorialPanel, true);
}

void Connecting::onBackTutorialPress() {
    playClick();
    show(TutorialPanel, false);
}

void Connecting::OnMusicClick() {
    Settings& settings = services_.settings;
    if (settings.getInt(settings_keys::Music) == -1) {
        show(MusicBar, false);
        settings.setInt(settings_keys::Music, 0);
        services_.audio.setMusicVolume(0.1f);
    } else {
        show(MusicBar, true);
        settings.setInt(settings_keys::Music, -1);
        services_.audio.setMusicVolume(0.0f);
    }
}

void Connecting::OnSfxClick() {
    Settings& settings = services_.settings;
    const bool wasOff = settings.getInt(settings_keys::Sfx) == -1;
    // The bar shows the new state: from -1 the bar is hidden and 0 is stored, from 0 it is shown
    // and -1 is stored.
    show(SfxBar, !wasOff);
    settings.setInt(settings_keys::Sfx, wasOff ? 0 : -1);
}

void Connecting::OnSwitchAccount() {
    playClick();
    // The offline record goes out while Username still names the account being left. The canvas is
    // only deactivated, so openMainMenu can find it again, and onApplicationFocus ignores it
    // meanwhile, so regaining focus does not put the account back online.
    RegisterLogin::isOnline = false;
    writeOwnRecord();
    services_.settings.remove(settings_keys::LoginUsername);
    services_.settings.remove(settings_keys::LoginPassword);
    login_.openLoginScreen();
    canvas_.setActive(false);
}

void Connecting::QuitApp() {
    playClick();
    isLookingForGame = false;
    isInGame = false;
    RegisterLogin::isOnline = false;
    writeOwnRecord();
    // The offline record is sent first; the delay gives that write two seconds before the app
    // ends.
    timers_.invoke("QuitNow", 2.0);
}

void Connecting::QuitNow() {
    services_.app.quit();
}

void Connecting::onApplicationFocus(bool hasFocus) {
    // During a match or behind the login screen the account record is left alone. Otherwise losing
    // focus publishes "offline", and the pairing test passes over this player until focus returns.
    if (isInGame || !canvas_.activeInHierarchy()) {
        return;
    }
    RegisterLogin::isOnline = hasFocus;
    writeOwnRecord();
}

Connecting* openMainMenu(const ControllerContext& context, LoginScreenLink& login) {
    Scene& scene = context.services.scene;
    for (const auto& root : scene.roots()) {
        // A canvas already marked for destruction still stands among the roots, and reusing it
        // would return a menu about to vanish.
        if (root->name() == "MenuCanvas" && !scene.isPendingDestroy(*root)) {
            if (auto* menu = root->getBehaviour<Connecting>()) {
                root->setActive(true);
                return menu;
            }
        }
    }
    ScreenObject* canvas = scene.instantiate("MenuCanvas", nullptr, std::string("MenuCanvas"));
    if (canvas == nullptr) {
        return nullptr;
    }
    Connecting& menu = canvas->addBehaviour<Connecting>(context, *canvas, login);
    // Run for a new canvas only, so a reused menu does not get second timers. Neither path calls
    // Reset; that is left to the caller.
    menu.create();
    return &menu;
}

}  // namespace kl
