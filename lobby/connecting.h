#pragma once
// The main menu's controller: the greeting, coins and rank title, the leaderboard, the
// tutorial, the music and sound switches, the account switch, quitting, and matchmaking.
// Its static fields are the process-wide shared state through which the login screen, the
// main menu and the match screen hand values to each other; they are read and written on
// the main thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "match/controller_context.h"
#include "match/main_menu_link.h"
#include "match/user.h"
#include "platform/controller.h"

namespace kl {

class LoginScreenLink;
class ScrollView;
struct Seeker;

// The menu half of the shared state with its process-start values; a fresh one is the
// state at process start.
struct ConnectingState {
    std::string Username = "default";
    std::string GameCode = "0";
    bool isInGame = false;
    std::string enemyUsername = "default1";
    bool isMyTurn = false;
    int CurrentPieceId = 0;
    int FinalMoveRow = 0;
    int FinalMoveColumn = 0;
    int RoundTimer = 90;
    bool isLookingForGame = false;
    // Base address of the game store for the next match; none until the store is chosen.
    std::optional<std::string> CurrentGameLink;
};

class Connecting final : public Controller, public MainMenuLink {
  public:
    // The shared state; each static field below names one part of it.
    static inline ConnectingState sharedState;
    static inline std::string& Username = sharedState.Username;
    static inline std::string& GameCode = sharedState.GameCode;
    static inline bool& isInGame = sharedState.isInGame;
    static inline std::string& enemyUsername = sharedState.enemyUsername;
    static inline bool& isMyTurn = sharedState.isMyTurn;
    static inline int& CurrentPieceId = sharedState.CurrentPieceId;
    static inline int& FinalMoveRow = sharedState.FinalMoveRow;
    static inline int& FinalMoveColumn = sharedState.FinalMoveColumn;
    static inline int& RoundTimer = sharedState.RoundTimer;
    static inline bool& isLookingForGame = sharedState.isLookingForGame;
    static inline std::optional<std::string>& CurrentGameLink = sharedState.CurrentGameLink;

    // Finds the menu's widgets on `canvas` (a copy of the "MenuCanvas" template) and wires
    // its buttons. Menu creation runs separately, once: see openMainMenu.
    Connecting(const ControllerContext& context, ScreenObject& canvas, LoginScreenLink& login);

    // Menu creation: the music and sound markers, the game-store choice, the name list and
    // the two repeating calls of matchmaking.
    void create();

    // MainMenuLink.
    void showMenuPanel() override;
    void setMenuEnabled(bool enabled) override;
    void Reset() override;

    void OnShowLeaderboardPanel();
    void FillLeaderboardPanel();
    void FillLeaderboardNow();
    void OnHideLeaderboardPanel();
    void onTutorialPress();
    void onBackTutorialPress();
    void OnMusicClick();
    void OnSfxClick();
    void OnSwitchAccount();
    void QuitApp();
    void QuitNow();
    void onApplicationFocus(bool hasFocus) override;

    void OnPlay();
    void OnStopLooking();
    void FindEnemy();
    void InterogateDataBase();
    void ConnectWithTheEnemy();
    void chooseGameStore();

    ScreenObject* CoinsText = nullptr;
    ScreenObject* CoinsTextShadow = nullptr;
    ScreenObject* NameText = nullptr;
    ScreenObject* NameTextShadow = nullptr;
    ScreenObject* MainLeaderBoardPanel = nullptr;
    ScreenObject* LeaderBoardElementParent = nullptr;
    ScreenObject* LeaderboardButton = nullptr;
    ScreenObject* TutorialButton = nullptr;
    ScreenObject* SwitchAccountButton = nullptr;
    ScreenObject* TutorialPanel = nullptr;
    ScreenObject* MusicBar = nullptr;
    ScreenObject* SfxBar = nullptr;
    ScreenObject* clickSfx = nullptr;
    ScreenObject* PlayButton = nullptr;
    ScreenObject* StopLookingButton = nullptr;
    ScreenObject* Message = nullptr;
    ScreenObject* GameCodeField = nullptr;
    ScreenObject* ThisUI = nullptr;
    // The leaderboard's rows scroll in this view; its content is LeaderBoardElementParent.
    ScrollView* LeaderboardScroll = nullptr;

    bool LookForEnemy = false;
    bool foundEnemy = false;
    std::optional<User> enemyUser;
    std::string allDataBase;
    std::vector<std::string> DatabaseUsernames;
    int nr = 0;
    float dotsNr = 0.0f;

    ScreenObject& canvas() { return canvas_; }

    // Requests sent by the last interrogation: the whole-store read is not counted.
    std::size_t lastInterrogationReads() const { return lastInterrogationReads_; }

  private:
    static void show(ScreenObject* o, bool shown);
    void wireButton(const char* name, void (Connecting::*operation)());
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
    ScreenObject& canvas_;
    LoginScreenLink& login_;
    // Names of the rows the leaderboard shows now, so a name is never listed twice.
    std::unordered_set<std::string> rowNames_;
    // Each interrogation gets a number; answers of an earlier one are dropped.
    std::uint64_t interrogation_ = 0;
    std::size_t lastInterrogationReads_ = 0;
    // The player this device claimed, until its match opens or looking ends.
    std::optional<std::string> claimed_;
    bool confirmingClaim_ = false;
};

// The main menu, created once per process: the first call makes the "MenuCanvas" screen
// and runs menu creation; later calls show the same screen again. nullptr when the
// template is missing.
Connecting* openMainMenu(const ControllerContext& context, LoginScreenLink& login);

}  // namespace kl
