// Matchmaking through the real knightline-store and the HTTP client: the store's tree text
// is what the name scan and the leaderboard read. 10,000 accounts, one other looking in
// this device's band: the device pairs with it, and the leaderboard lists all in order.

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/curl_http_client.h"
#include "platform/headless/headless_platform.h"
#include "platform/scroll_view.h"
#include "ranked_rows.h"
#include "records/http_record_store.h"
#include "records/record_json.h"
#include "screens/login/login_controller.h"
#include "screens/menu/main_menu.h"
#include "session/login_screen_link.h"
#include "session/session_state.h"
#include "tests/screens/real_match_screens.h"
#include "tests/store/raw_http.h"
#include "tests/support/child_process.h"

using namespace kl;

namespace {

using kl::store::testing::Connection;

// Stands in for the login screen, which opening the menu requires. This test never switches
// accounts, so reporting success without doing anything is enough.
class NoLogin final : public LoginScreenLink {
  public:
    std::expected<void, std::string> openLoginScreen() override { return {}; }
};

// Value initialisation leaves the fields not set here at false, zero or empty, so a seeded account
// is online and not in a game.
User account(const std::string& name, int coins, bool looking) {
    User u{};
    u.Username = name;
    u.enemyUsername = "default1";
    u.GameCode = "";
    u.Password = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdA$aGFzaA";
    u.isLookingForGame = looking;
    u.Coins = coins;
    u.isOnline = true;
    return u;
}

// Runs the menu on a headless platform with virtual time, while the store is a separate server
// reached over real HTTP. Both clocks have to move for a test to progress, which is the job of
// runUntil().
class MatchmakingThroughTheStore : public ::testing::Test {
  protected:
    SessionState session;
    void SetUp() override {
        // The process id in the name keeps test processes running at the same time out of each
        // other's database.
        dir = std::filesystem::temp_directory_path() /
              ("kl-lobby-store-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        auto started = kl::testing::startStore(dir / "store.db");
        ASSERT_TRUE(started) << started.error();
        server = std::make_unique<kl::testing::StoreServer>(std::move(*started));
        const std::string root = server->baseUrl;
        // The paths are appended directly, so the base URL has to end in a slash.
        settings.mainLink = root + "users/";
        for (int i = 1; i <= 5; ++i) {
            settings.gameDatabases.push_back(root + "games" + std::to_string(i) + "/");
        }
    }
    void TearDown() override {
        // Taken down against the order of building: the context was made from the store, and the
        // store from the HTTP client. The server stops after its clients, and the directory
        // holding its database goes last.
        context.reset();
        store.reset();
        http.reset();
        server.reset();
        std::filesystem::remove_all(dir);
    }

    // Writes over its own raw connection, so the client under test plays no part in preparing the
    // data.
    void seed(const User& u) {
        const auto answer = seeder->request("PUT", "/users/" + u.Username + ".json", toJson(u));
        ASSERT_EQ(answer.status, 200u) << u.Username;
    }
    std::optional<User> fetch(const std::string& name) {
        const auto answer = seeder->request("GET", "/users/" + name + ".json");
        auto parsed = parseUser(answer.body);
        // A record that is missing or cannot be parsed gives nullopt, so a caller polling for a
        // change can simply try again.
        return parsed.result == ReadResult::Found ? std::optional<User>(parsed.record)
                                                  : std::nullopt;
    }
    // Virtual time runs on in small steps while the real answers come in.
    bool runUntil(double virtualSeconds, const std::function<bool()>& done) {
        // Two limits apply, 60 real seconds and the given virtual time, and whichever runs out
        // first ends the wait with false.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const double end = platform.clock.now() + virtualSeconds;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline || platform.clock.now() > end) {
                return false;
            }
            // Each pass moves virtual time by 0.05 s and gives real answers 2 ms to arrive.
            // Fifteen virtual seconds are thus about 300 passes and at least 0.6 real seconds.
            platform.advance(0.05);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    std::filesystem::path dir;
    std::unique_ptr<kl::testing::StoreServer> server;
    std::unique_ptr<Connection> seeder;
    HeadlessPlatform platform{KL_ASSETS_DIR "/templates"};
    std::unique_ptr<CurlHttpClient> http;
    std::unique_ptr<HttpRecordStore> store;
    ScreenSettings settings;
    NoAds ads;
    NoLogin login;
    std::unique_ptr<ControllerContext> context;
};

TEST_F(MatchmakingThroughTheStore, TenThousandAccountsPairAndAreAllListed) {
    constexpr int kOthers = 9998;  // with zed and amy: 10,000 accounts
    seeder = std::make_unique<Connection>(server->port);
    ASSERT_TRUE(seeder->open());
    for (int i = 0; i < kOthers; ++i) {
        // Coins spread over 0 to 4999: i = 0 gives 0, 1 gives 2919 and 2 gives 838. Since i and i
        // + 5000 give the same amount, the ranking also has to deal with ties.
        seed(account("user" + std::to_string(100000 + i), (i * 7919) % 5000, false));
    }
    // The one seeded account that is looking. Its 250 coins share a band with amy's 200, and amy
    // sorts before zed, so amy's device makes the claim.
    seed(account("zed", 250, true));

    http = std::make_unique<CurlHttpClient>(platform.queue);
    store = std::make_unique<HttpRecordStore>(*http, platform.queue, platform.clock);
    context = std::make_unique<ControllerContext>(
        ControllerContext{platform.services(), *store, settings, ads, session});
    // The session is filled by hand, as no login runs here. It has to be done before reset(),
    // which works from these values.
    session.username = "amy";
    session.coins = 200;
    session.password = "$argon2id$v=19$self";
    session.isOnline = true;
    RealMatchScreens matches(*context);
    MainMenu* menu = openMainMenu(*context, login, matches).value_or(nullptr);
    ASSERT_NE(menu, nullptr);
    menu->reset();
    menu->onPlay();

    // zed's device takes amy's proposal up.
    ASSERT_TRUE(runUntil(15.0, [&] {
        // The condition also plays zed's part on each pass. In game and still looking together
        // mark a proposal, and clearing the looking flag accepts it, after which amy's device may
        // open the match.
        if (auto proposal = fetch("zed");
            proposal && proposal->isInGame && proposal->isLookingForGame) {
            proposal->isLookingForGame = false;
            seed(*proposal);
        }
        return platform.scene.find("GameCanvas(Clone)") != nullptr;
    })) << "amy and zed did not meet";
    const auto zed = fetch("zed");
    ASSERT_TRUE(zed);
    EXPECT_TRUE(zed->isInGame);
    EXPECT_EQ(zed->enemyUsername, "amy");
    // amy's own record may not have landed yet when the tree that paired her was read.
    EXPECT_GE(menu->matchmaking().lastInterrogation().scannedCount, 1u);
    EXPECT_EQ(menu->matchmaking().lastInterrogation().reads, 1u)
        << "only zed was worth reading again";

    // A page at a time as the player scrolls to the end, until every account is listed.
    menu->onShowLeaderboardPanel();
    ASSERT_TRUE(runUntil(60.0, [&] { return menu->leaderboard().rows().childCount() > 0; }));
    EXPECT_LT(menu->leaderboard().rows().childCount(), 100u) << "the first page only";
    // Scrolling is repeated on each pass, because a newly added page moves the end further down.
    // The huge distance reaches the end whatever the height of the list.
    ASSERT_TRUE(runUntil(120.0, [&] {
        menu->canvas()
            .findDescendant("LeaderboardScroll")
            ->getBehaviour<ScrollView>()
            ->scrollBy(1e7f);
        return menu->leaderboard().rows().childCount() >= kOthers + 2;
    }));
    const ScreenObject& rows = menu->leaderboard().rows();
    // The wait above stops at this count or more, so the equality is what catches accounts listed
    // twice.
    ASSERT_EQ(rows.childCount(), static_cast<std::size_t>(kOthers + 2));
    expectRankedRows(rows);
}

}  // namespace
