#pragma once
// The main menu's controller: the greeting, coins and rank title, the tutorial, the music,
// sound and board-side switches, the account switch and quitting. It wires the buttons to
// matchmaking and the leaderboard panel, which keep their own state, and shows what
// matchmaking says.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "platform/controller.h"
#include "screens/menu/leaderboard_panel.h"
#include "screens/menu/matchmaking.h"
#include "session/controller_context.h"
#include "session/main_menu_link.h"
#include "session/match_screen_link.h"

namespace kl {

class LoginScreenLink;

// The widgets of the "MenuCanvas" screen, found once at creation.
struct MenuWidgets {
    // Finds them under `canvas`; the caller has checked that the required ones are there.
    explicit MenuWidgets(ScreenObject& canvas);

    ScreenObject& thisUI;
    ScreenObject& coinsText;
    ScreenObject* coinsTextShadow;  // optional
    ScreenObject& nameText;
    ScreenObject& nameTextShadow;
    ScreenObject& message;
    ScreenObject& playButton;
    ScreenObject& stopLookingButton;
    ScreenObject& gameCodeField;
    ScreenObject& leaderboardButton;
    ScreenObject& leaderboardPanel;
    ScreenObject& tutorialButton;
    ScreenObject& tutorialPanel;
    ScreenObject& switchAccountButton;
    ScreenObject& quitButton;
    ScreenObject& musicBar;
    ScreenObject& sfxBar;
    ScreenObject* boardSideBar;  // optional
    ScreenObject& clickSfx;
    // "Play the computer", its level and the offer made while looking (optional).
    ScreenObject* computerButton;
    ScreenObject* computerLevelButton;
    ScreenObject* computerOffer;
};

class MainMenu final : public Controller, public MainMenuLink, private MatchmakingScreen {
  public:
    // Finds the menu's widgets on `canvas` (a copy of the "MenuCanvas" template that has
    // them all) and wires its buttons. Menu creation runs separately, once: see openMainMenu.
    MainMenu(const ControllerContext& context, ScreenObject& canvas, LoginScreenLink& login,
             MatchScreenLink& matches);
    ~MainMenu() override;

    // Menu creation: the music and sound markers, the game-store choice, the two repeating
    // calls of matchmaking, and the settling of a match this device never came back from.
    void create();

    // MainMenuLink.
    void showMenuPanel() override;
    void setMenuEnabled(bool enabled) override;
    void reset() override;

    // What the buttons do.
    void onPlay();
    void onStopLooking();
    void onShowLeaderboardPanel();
    void onHideLeaderboardPanel();
    void onTutorialPress();
    void onBackTutorialPress();
    void onMusicClick();
    void onSfxClick();
    // The switch "My pieces at the bottom"; the match screen reads its key.
    void onBoardSideClick();
    void onSwitchAccount();
    void quitApp();
    // "Play the computer" at the chosen level, the level button (1 to 8, then 1 again) and
    // the offer "Nobody is looking. Play the computer?", made after 20 s of looking with
    // nobody found: taking it stops looking (main_menu_computer.cpp).
    void onPlayComputer();
    void onComputerLevel();
    void onTakeComputerOffer();
    static constexpr double kComputerOfferAfter = 20.0;
    int computerLevel() const;
    bool computerOffered() const;

    void onApplicationFocus(bool hasFocus) override;
    // Escape: closes the tutorial or the leaderboard, as their own buttons do.
    bool onBackPressed() override;

    // The read-only view.
    ScreenObject& canvas() { return canvas_; }
    const ScreenObject& canvas() const { return canvas_; }
    const Matchmaking& matchmaking() const { return matchmaking_; }
    const LeaderboardPanel& leaderboard() const { return leaderboard_; }

  private:
    // MatchmakingScreen.
    void matchmakingChanged() override;
    void openMatch() override;

    void wireButton(const char* name, void (MainMenu::*operation)());
    void playClick();
    void setMessage(const std::string& text);
    // A message in place of the screen that could not be opened; the reason goes to the log.
    void screenNotOpened(const std::string& screen, const std::string& reason);
    void showStopLooking(bool responds);
    void showIdleButtons();
    void quitNow();
    void openComputerMatch();
    void showComputerLevel();
    void showComputerButtons(bool shown);
    // Shows the offer while looking has lasted long enough with nobody found, hides it else.
    void updateComputerOffer();
    // A match still noted at the next start (session/open_match_note.h) was left by a
    // device that died, and counts as quitting it (100 coins), unless its result already
    // reached the account (the coins differ).
    void settleMatchLeftByADeadDevice();

    ControllerContext context_;
    SessionState& session_;
    ScreenObject& canvas_;
    LoginScreenLink& login_;
    MatchScreenLink& matches_;
    MenuWidgets widgets_;
    Matchmaking matchmaking_;
    LeaderboardPanel leaderboard_;
    TimerHandle quitNowTimer_;
    TimerHandle computerOfferTimer_;
    // When Play was pressed; none while not looking.
    std::optional<double> lookingSince_;
};

// The main menu, created once per process: the first call makes the "MenuCanvas" screen
// and runs menu creation; later calls show the same screen again. Fails, with nothing left
// in the scene, when the template is missing or lacks a widget that the menu needs; the
// reason names it.
std::expected<MainMenu*, std::string> openMainMenu(const ControllerContext& context,
                                                   LoginScreenLink& login,
                                                   MatchScreenLink& matches);

}  // namespace kl
