#pragma once
// The main menu's controller: the greeting, coins and rank title, the leaderboard, the
// tutorial, the music and sound switches, the account switch, quitting, and matchmaking.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/controller.h"
#include "records/conditional.h"
#include "records/user.h"
#include "screens/menu/pairing.h"
#include "session/controller_context.h"
#include "session/main_menu_link.h"
#include "session/match_screen_link.h"

namespace kl {

class LoginScreenLink;
class ScrollView;
struct AccountRows;
struct LeaderboardEntry;

class MainMenu final : public Controller, public MainMenuLink {
  public:
    // Finds the menu's widgets on `canvas` (a copy of the "MenuCanvas" template) and wires
    // its buttons. Menu creation runs separately, once: see openMainMenu.
    MainMenu(const ControllerContext& context, ScreenObject& canvas, LoginScreenLink& login,
             MatchScreenLink& matches);
    ~MainMenu() override;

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
    // Reads the accounts of a whole-store text or a query's answer (off the main thread)
    // and reads the passing ones again.
    void scanForOpponents(std::string text);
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
    // The player's own row and rank, under the list (optional).
    ScreenObject* leaderboardOwnRow = nullptr;
    // The leaderboard's rows scroll in this view; its content is leaderBoardElementParent.
    ScrollView* leaderboardScroll = nullptr;

    bool lookForEnemy = false;
    bool foundEnemy = false;
    std::optional<User> enemyUser;
    std::string storeText;
    // Accounts read by the last interrogation, and members skipped as not accounts.
    std::size_t scannedCount = 0;
    std::size_t skippedCount = 0;
    float dotCount = 0.0f;

    ScreenObject& canvas() { return canvas_; }

    // Records read again by the last interrogation: the whole-store read is not counted.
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
    void pairingAnswer(std::uint64_t interrogation, const Seeker& seeker, const TaggedUser& answer);
    void scanned(std::uint64_t interrogation, const Seeker& seeker, const AccountRows& rows);
    void readCandidate(std::uint64_t interrogation, const Seeker& seeker, const std::string& name);
    void tryASpareCandidate();
    void pollOwnRecord();
    // What the own record says now (a poll, or a refused write): a claim by another player
    // is taken up.
    void ownRecordSeen(const TaggedUser& own);
    void acknowledgeClaim(const User& proposal, const std::string& etag);
    void paired(const std::string& enemy, const std::optional<std::string>& gameLink);
    void startClaim();
    void takeOwnRecord();
    void claimWritten(const WriteAnswer& answer);
    void claimTick();
    void claimedPlayerSeen(const TaggedUser& answer);
    void withdrawClaim();
    // Looking ends with a claim under way: its proposal is withdrawn (not awaited).
    void abandonClaim();
    void releaseOwnRecord();
    void openMatch();
    void backToLooking();
    User ownRecordWith(bool inGame, const std::string& enemy, bool looking) const;
    void removeLeaderboardRows();
    void showLeaderboard(const std::vector<LeaderboardEntry>& entries);
    void nextLeaderboardPage();
    void leaderboardPage(std::uint64_t read, const std::string& text);
    bool addLeaderboardRow(std::size_t rank, const LeaderboardEntry& entry);
    void leaderboardScrolled();
    void showOwnRank(const std::string& rank);
    void countOwnRank(std::uint64_t read);

    ControllerContext context_;
    SessionState& session_;
    ScreenObject& canvas_;
    LoginScreenLink& login_;
    MatchScreenLink& matches_;
    // Names of the rows the leaderboard shows now, so a name is never listed twice.
    std::unordered_set<std::string> rowNames_;
    // Each opening of the leaderboard gets a number; answers of an earlier one are dropped.
    std::uint64_t leaderboardRead_ = 0;
    bool leaderboardPaged_ = false;
    bool pageLoading_ = false;
    bool pagesEnded_ = false;
    std::size_t rowsShown_ = 0;
    int pageLastCoins_ = 0;
    std::size_t pageAtLastCoins_ = 0;  // rows shown with pageLastCoins_

    // Each interrogation gets a number; answers of an earlier one are dropped.
    std::uint64_t interrogation_ = 0;
    bool interrogating_ = false;
    std::size_t lastInterrogationReads_ = 0;
    TimerHandle findEnemyTimer_;
    TimerHandle connectWithTheEnemyTimer_;
    TimerHandle quitNowTimer_;
    // Passing players of the last interrogation not read yet, and its seeker.
    std::vector<std::string> spareCandidates_;
    std::optional<Seeker> lastSeeker_;
    std::mt19937 random_;

    // The claim of a player, in steps: this device's own record is taken first (so that a
    // claim of this device and its claim of another cannot both land), then the other's
    // record on the tag it was read with. The claim is a proposal until the other device
    // takes it up by writing its own record; one nobody takes up is withdrawn.
    enum class ClaimStep { None, TakingOwn, Claiming, AwaitingAnswer, Withdrawing, Releasing };
    ClaimStep claimStep_ = ClaimStep::None;
    bool claimRequestPending_ = false;
    bool acknowledging_ = false;
    std::string enemyTag_;  // the tag enemyUser was read with
    std::string ownTag_;    // the tag of the own record as last seen
    std::string claimTag_;  // the tag of the proposal as last seen
    double claimedAt_ = 0.0;
    // Own-record polls are numbered; an answer older than one already applied, or sent
    // before the last write of the own record, is dropped.
    std::uint64_t pollsSent_ = 0;
    std::uint64_t pollApplied_ = 0;
    std::uint64_t pollsBeforeOwnWrite_ = 0;
};

// The main menu, created once per process: the first call makes the "MenuCanvas" screen
// and runs menu creation; later calls show the same screen again. Fails, with nothing left
// in the scene, when the template is missing or lacks a widget that the menu needs; the
// reason names it.
std::expected<MainMenu*, std::string> openMainMenu(const ControllerContext& context,
                                                   LoginScreenLink& login,
                                                   MatchScreenLink& matches);

}  // namespace kl
