#pragma once
// One device's match screen on the headless platform with the in-process store; the test
// plays the opponent by writing its match record straight into the store.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/headless_platform.h"
#include "records/in_process_record_store.h"
#include "records/record_json.h"
#include "screens/login/login_controller.h"
#include "screens/match/match_controller.h"
#include "screens/match/match_screen.h"
#include "screens/menu/main_menu.h"
#include "session/session_state.h"

namespace kl {

inline const std::string kAccounts = "http://store.test/users/";
inline const std::string kGames = "http://store.test/games1/";

// The main menu as the match screen sees it: what was asked of it.
struct RecordingMenu final : MainMenuLink {
    void showMenuPanel() override { calls.push_back("show"); }
    void setMenuEnabled(bool enabled) override { calls.push_back(enabled ? "on" : "off"); }
    void reset() override { calls.push_back("Reset"); }
    std::vector<std::string> calls;
};

struct RecordingAds final : AdController {
    void ShowBannerAd() override { calls.push_back("ShowBannerAd"); }
    void HideBanner() override { calls.push_back("HideBanner"); }
    void ShowInterstitial() override { calls.push_back("ShowInterstitial"); }
    void ShowRewarded() override { calls.push_back("ShowRewarded"); }
    std::vector<std::string> calls;
};

struct MatchDevice : ::testing::Test {
    // `fixedStep`: the platform's fixed time step, in seconds.
    explicit MatchDevice(double fixedStep = 0.02)
        : platform(KL_ASSETS_DIR "/templates", fixedStep) {}

    SessionState session;
    HeadlessPlatform platform;
    InProcessRecordStore store{platform.queue, platform.clock};
    RecordingAds ads;
    RecordingMenu menu;
    ScreenSettings settings{.mainLink = kAccounts,
                            .gameDatabases = {kGames, "http://store.test/games2/"}};
    ControllerContext context{platform.services(), store, settings, ads, session};
    MatchController* game = nullptr;
    std::string me, enemy;

    // Pairs `myName` with `enemyName` in the first game store and opens the match screen.
    void open(const std::string& myName, const std::string& enemyName, int coins = 200) {
        me = myName;
        enemy = enemyName;
        session.username = me;
        session.enemyUsername = enemy;
        session.currentGameLink = kGames;
        session.coins = coins;
        const auto opened = openMatchScreen(context, menu);
        ASSERT_TRUE(opened) << opened.error();
        follow(*opened);
        platform.settle();
    }
    // Counts the opponent's phrases the screen shows.
    void follow(MatchController* screen) {
        game = screen;
        game->listeners.opponentPhraseShown = [this](const std::string&) { ++phrasesShown; };
    }
    int phrasesShown = 0;

    // What the match says and what its view shows.
    const MatchWidgets& w() const { return game->view().widgets(); }
    ScreenObject* marker(int row, int column) const { return w().markers[row][column]; }
    ScreenObject* highlight(int row, int column) const { return w().highlights[row][column]; }
    int made() const { return game->match().movesBy(game->match().mySide()); }
    int applied() const { return game->match().movesBy(game->match().opponentSide()); }

    // The opponent's record as its device would write it.
    GameUser enemyRecord(bool isMyTurn, int timer = 90) const {
        GameUser r{};
        r.Username = enemy;
        r.enemyUsername = me;
        r.isMyTurn = isMyTurn;
        r.CurrentPieceId = -1;
        r.FinalMoveRow = -1;
        r.FinalMoveColumn = -1;
        r.RoundTimer = timer;
        return r;
    }
    void enemyWrites(const GameUser& record) { store.setRaw(kGames, enemy, toJson(record)); }

    std::optional<GameUser> stored(const std::string& base, const std::string& name) const {
        const auto text = store.raw(base, name);
        if (!text) {
            return std::nullopt;
        }
        auto parsed = parseGameUser(*text);
        return parsed.result == ReadResult::Found ? std::optional(parsed.record) : std::nullopt;
    }
    std::optional<GameUser> ownRecord() const { return stored(kGames, me); }
    std::optional<GameUser> enemyStored() const { return stored(kGames, enemy); }
    std::optional<User> account() const {
        const auto text = store.raw(kAccounts, me);
        if (!text) {
            return std::nullopt;
        }
        auto parsed = parseUser(*text);
        return parsed.result == ReadResult::Found ? std::optional(parsed.record) : std::nullopt;
    }

    std::string text(const char* name) const {
        ScreenObject* o = game->canvas().findDescendant(name);
        return o != nullptr && o->label ? o->label->text : std::string("<none>");
    }
    // The screen's widget of that name; nullptr when the template has none.
    ScreenObject* widget(const char* name) const { return game->canvas().findDescendant(name); }
    bool shown(ScreenObject* o) const { return o != nullptr && o->activeInHierarchy(); }
    int shownMarkerCount() const {
        int n = 0;
        for (int r = 1; r <= 8; ++r) {
            for (int c = 1; c <= 8; ++c) {
                n += marker(r, c)->activeSelf() ? 1 : 0;
            }
        }
        return n;
    }
    int puts(const std::string& address) const {
        int n = 0;
        for (const auto& r : store.requests()) {
            n += r.method == InProcessRecordStore::Method::Put && r.address == address ? 1 : 0;
        }
        return n;
    }
};

}  // namespace kl
