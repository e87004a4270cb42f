#pragma once
// The main menu's controller: the greeting, coins and rank title, the leaderboard, the
// tutorial, the music and sound switches, the account switch, quitting, and matchmaking.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/controller.h"
#include "records/user.h"
#include "session/controller_context.h"
#include "session/main_menu_link.h"
#include "session/match_screen_link.h"

namespace kl {

class LoginScreenLink;
class ScrollView;
struct Seeker;

class MainMenu final : public Controller, public MainMenuLink {
  public:
    // Finds the menu's widgets on `canvas` (a copy of the "MenuCanvas" template) and wires
    // its buttons. Menu creation runs separately, once: see openMainMenu.
    MainMenu(const ControllerContext& context, ScreenObject& canvas, LoginScreenLink& login,
             MatchScreenLink& matches);

    // Menu creation: the music and sound markers, the game-store choice, the name list and
    // the two repeating calls of matchmaking.
    void create();

    // MainMenuLink.
    void showMenuPanel() override;
    void setMenuEnabled(bool enabled) override;
    void reset() override;

    void onShowLeaderboardPanel();
    void fillLeaderboardPanel();
    void fillLeaderboardNow();
    void onHideLeaderboardPanel();
    void onTutorialPress();
    void onBackTutorialPress();
    void onMusicClick();
    void onSfxClick();
    // The switch "My pieces at the bottom"; the match screen reads its key.
    void onBoardSideClick();
    void onSwitchAccount();
    void quitApp();
    void quitNow();
    void onApplicationFocus(bool hasFocus) override;
    // Escape: closes the tutorial or the leaderboard, as their own buttons do.
    bool onBackPressed() override;

    void onPlay();
    void onStopLooking();
    void findEnemy();
    void scanForOpponents();
    void connectWithTheEnemy();
    void chooseGameStore();
    // The game store a record names when it is a configured one, else the chosen store.
    std::optional<std::string> gameStoreNamedBy(const User& record) const;

    ScreenObject* coinsText = nullptr;
    ScreenObject* coinsTextShadow = nullptr;
    ScreenObject* nameText = nullptr;
    ScreenObject* nameTextShadow = nullptr;
    ScreenObject* mainLeaderBoardPanel = nullptr;
    ScreenObject* leaderBoardElementParent = nullptr;
    ScreenObject* leaderboardButton = nullptr;
    ScreenObject* tutorialButton = nullptr;
    ScreenObject* switchAccountButton = nullptr;
    ScreenObject* tutorialPanel = nullptr;
    ScreenObject* musicBar = nullptr;
    ScreenObject* sfxBar = nullptr;
    ScreenObject* boardSideBar = nullptr;
    ScreenObject* clickSfx = nullptr;
    ScreenObject* quitButton = nullptr;
    ScreenObject* playButton = nullptr;
    ScreenObject* stopLookingButton = nullptr;
    ScreenObject* messageText = nullptr;
    ScreenObject* gameCodeField = nullptr;
    ScreenObject* thisUI = nullptr;
    // The leaderboard's rows scroll in this view; its content is leaderBoardElementParent.
    ScrollView* leaderboardScroll = nullptr;

    bool lookForEnemy = false;
    bool foundEnemy = false;
    std::optional<User> enemyUser;
    std::string storeText;
    std::vector<std::string> scannedNames;
    int scannedCount = 0;
    float dotCount = 0.0f;

    ScreenObject& canvas() { return canvas_; }

    // Requests sent by the last interrogation: the whole-store read is not counted.
    std::size_t lastInterrogationReads() const { return lastInterrogationReads_; }
    // The two matchmaking calls that creation starts and that run until the process ends.
    bool isFindingEnemies() const { return timers_.isInvoking(findEnemyTimer_); }
    bool isConnectingWithTheEnemy() const { return timers_.isInvoking(connectWithTheEnemyTimer_); }

  private:
    static void show(ScreenObject* o, bool shown);
    void wireButton(const char* name, void (MainMenu::*operation)());
    void playClick();
    void writeOwnRecord();
    void setMessage(const std::string& text);
    void showStopLooking(bool responds);
    void pairingAnswer(std::uint64_t interrogation, const Seeker& seeker, const User& record);
    void openMatch();
    void confirmClaimThenOpen();
    void backToLooking();
    void removeLeaderboardRows();

    ControllerContext context_;
    SessionState& session_;
    ScreenObject& canvas_;
    LoginScreenLink& login_;
    MatchScreenLink& matches_;
    // Names of the rows the leaderboard shows now, so a name is never listed twice.
    std::unordered_set<std::string> rowNames_;
    // Each interrogation gets a number; answers of an earlier one are dropped.
    std::uint64_t interrogation_ = 0;
    std::size_t lastInterrogationReads_ = 0;
    // The player this device claimed, until its match opens or looking ends.
    std::optional<std::string> claimed_;
    bool confirmingClaim_ = false;
    TimerHandle findEnemyTimer_;
    TimerHandle connectWithTheEnemyTimer_;
    TimerHandle quitNowTimer_;
};

// The main menu, created once per process: the first call makes the "MenuCanvas" screen
// and runs menu creation; later calls show the same screen again. Fails, with nothing left
// in the scene, when the template is missing or lacks a widget that the menu needs; the
// reason names it.
std::expected<MainMenu*, std::string> openMainMenu(const ControllerContext& context,
                                                   LoginScreenLink& login,
                                                   MatchScreenLink& matches);

}  // namespace kl
