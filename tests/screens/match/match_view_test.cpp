// What the match screen shows of a match besides the board's rules: a leaver noticed in
// either turn, the clock, the result screen, the players' names and strips, the turned
// board, the selected square, one's own phrase, the move list with the kept game, and the
// notices for a player who is not looking.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "match_device.h"
#include "session/settings_keys.h"
#include "tests/support/scratch_directory.h"

using namespace kl;

namespace {

constexpr int kPawnD = 11, kPawnE = 12;

struct View : MatchDevice {
    // The window is behind another one: notices are given.
    View() { platform.notices.inFront = false; }
    // Advances a second at a time until the clock reads `seconds` (at most a turn).
    void advanceUntilClock(const std::string& seconds) {
        for (int i = 0; i < 100 && text("TimerText") != seconds; ++i) {
            platform.advance(1.0);
        }
        ASSERT_EQ(text("TimerText"), seconds);
    }
    bool told(const std::string& what) const {
        const auto& given = platform.notices.given;
        return std::ranges::any_of(given, [&](const auto& n) { return n.text == what; });
    }
};

// The opponent leaves (Leave, or quitting) in the one turn or the other: it marks its record
// and deletes it.
struct LeaverCase {
    const char* name;
    const char* me;
    const char* enemy;
    bool enemyHasTheTurn;
};
void PrintTo(const LeaverCase& c, std::ostream* os) {
    *os << c.name;
}
class Leaver : public View, public ::testing::WithParamInterface<LeaverCase> {};

TEST_P(Leaver, IsNoticedAtOnceAndTheBoxOffersLeave) {
    const LeaverCase& c = GetParam();
    open(c.me, c.enemy);
    enemyWrites(enemyRecord(c.enemyHasTheTurn, c.enemyHasTheTurn ? 80 : 90));
    platform.advance(6.0);
    ASSERT_EQ(game->match().sideToMove() == game->match().mySide(), !c.enemyHasTheTurn);
    GameUser left = enemyRecord(c.enemyHasTheTurn, 79);
    left.hasLeft = true;
    enemyWrites(left);
    store.remove(kGames, enemy);
    bool boxAtOnce = false;
    game->listeners.resultShown = [&](const Match::Decided&) {
        boxAtOnce = shown(w().winOrLosePanel) && text("WinOrLoseText") == "You Won\nEnemy left!" &&
                    text("TimerText").empty() && text("MyTurnText").empty();
    };
    platform.settle();
    ASSERT_TRUE(game->match().result());
    EXPECT_TRUE(boxAtOnce);
    EXPECT_EQ(game->match().result()->reason, "Enemy left!");
    platform.advance(2.1);
    EXPECT_EQ(text("WinOrLoseText"), "You Won\nEnemy left!");
    EXPECT_FALSE(store.raw(kGames, enemy));  // a leaver's record is not written back
    ASSERT_TRUE(ownRecord());
    EXPECT_TRUE(ownRecord()->wonByAbsence);  // kept, for the other device to agree
    EXPECT_TRUE(told("Opponent left"));
    EXPECT_TRUE(shown(widget("ResultLeaveButton")));
    EXPECT_FALSE(shown(w().rematchButton));
    platform.click(*widget("LeaveButton"));  // asks nothing now
    EXPECT_EQ(menu.calls.back(), "Reset");
    EXPECT_EQ(session.coins, 300);
}

INSTANTIATE_TEST_SUITE_P(Turns, Leaver,
                         ::testing::Values(LeaverCase{"in_the_own_turn", "alice", "bob", false},
                                           LeaverCase{"in_its_own_turn", "bob", "alice", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(View, ARecordNotWrittenYetIsNoLeaver) {
    open("alice", "bob");  // the opponent's device has not opened its match yet
    platform.advance(20.0);
    EXPECT_FALSE(game->match().result());
}

TEST_F(View, AnOpponentOfflineThroughTheOwnTurnLosesAfterThePatience) {
    User account;
    account.Username = "bob";
    account.isOnline = true;
    store.setRaw(kAccounts, "bob", toJson(account));
    open("alice", "bob");
    enemyWrites(enemyRecord(false));
    platform.advance(6.0);
    account.isOnline = false;  // bob minimised its window and stays away
    store.setRaw(kAccounts, "bob", toJson(account));
    platform.advance(23.0);
    EXPECT_FALSE(game->match().result());
    platform.advance(3.0);
    ASSERT_TRUE(game->match().result());
    EXPECT_EQ(game->match().result()->reason, "Enemy left!");
    ASSERT_TRUE(enemyStored());
    EXPECT_TRUE(enemyStored()->iLostNow);  // bob finds its loss on its return
}

TEST_F(View, TheClockShows90AsTheTurnStartsAndItsLastSecondsRedWithATick) {
    open("bob", "alice");
    enemyWrites(enemyRecord(true, 37));
    platform.advance(6.0);
    EXPECT_EQ(text("TimerText"), "37");
    EXPECT_EQ(widget("TimerText")->label->color, Color::white());
    enemyWrites(enemyRecord(false));
    platform.settle();  // the watched hand-over begins the turn at once
    EXPECT_EQ(text("MyTurnText"), "Your Turn");
    EXPECT_EQ(text("TimerText"), "90");
    EXPECT_TRUE(told("Your turn"));

    advanceUntilClock("11");
    EXPECT_EQ(widget("TimerText")->label->color, Color::white());
    platform.audio.played.clear();
    platform.advance(1.0);
    EXPECT_EQ(text("TimerText"), "10");
    EXPECT_EQ(widget("TimerText")->label->color, MatchView::kLastSecondsColour);
    EXPECT_EQ(widget("TimerTextShadow")->label->color, widget("TimerTextShadow")->label->color);
    advanceUntilClock("1");
    EXPECT_EQ(std::count(platform.audio.played.begin(), platform.audio.played.end(), "tick"), 10);
    EXPECT_FALSE(shown(widget("TimeUpNotice")));
    platform.advance(1.0);  // the turn runs out
    EXPECT_TRUE(shown(widget("TimeUpNotice")));
    EXPECT_EQ(text("TimerText"), "90");
    EXPECT_EQ(widget("TimerText")->label->color, Color::white());
    platform.advance(2.1);
    EXPECT_FALSE(shown(widget("TimeUpNotice")));
}

TEST_F(View, NoTickWhenSoundsAreOff) {
    platform.settings->setInt(settings_keys::Sfx, -1);
    open("alice", "bob");
    enemyWrites(enemyRecord(false));
    advanceUntilClock("1");
    EXPECT_EQ(std::count(platform.audio.played.begin(), platform.audio.played.end(), "tick"), 0);
}

// How the opponent's turn ended, as the waiting device sees it: the last clock it read.
struct EndOfTurnCase {
    int lastClockSeen;
    bool timeUp;
};
class EndOfEnemyTurn : public View, public ::testing::WithParamInterface<EndOfTurnCase> {};

TEST_P(EndOfEnemyTurn, ShowsTimesUpOnlyWhenTheClockRanOut) {
    open("bob", "alice");
    enemyWrites(enemyRecord(true, 3));
    platform.advance(6.0);
    enemyWrites(enemyRecord(true, GetParam().lastClockSeen));
    platform.advance(1.0);
    enemyWrites(enemyRecord(false));
    platform.advance(1.0);
    EXPECT_EQ(text("MyTurnText"), "Your Turn");
    EXPECT_EQ(shown(widget("TimeUpNotice")), GetParam().timeUp);
    EXPECT_EQ(text("TimeUpText"), "Time's up");
    platform.advance(2.1);
    EXPECT_FALSE(shown(widget("TimeUpNotice")));
}

INSTANTIATE_TEST_SUITE_P(Clock, EndOfEnemyTurn,
                         ::testing::Values(EndOfTurnCase{1, true}, EndOfTurnCase{2, true},
                                           EndOfTurnCase{3, false}, EndOfTurnCase{40, false}),
                         [](const auto& info) {
                             return "last_read_" + std::to_string(info.param.lastClockSeen);
                         });

// The result box under the board: the coins it states, and what the decided match clears.
struct ResultCase {
    const char* name;
    bool won;
    bool friendlyMatch;
    int coins;
    const char* coinsLine;
};
void PrintTo(const ResultCase& c, std::ostream* os) {
    *os << c.name;
}
class ResultBox : public View, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ResultBox, StatesTheCoinsClearsTheMatchLinesAndLeavesWithoutAsking) {
    const ResultCase& c = GetParam();
    platform.settings->setInt(settings_keys::Friendly, c.friendlyMatch ? 1 : 0);
    open("alice", "bob", c.coins);
    enemyWrites(enemyRecord(false));
    platform.advance(5.5);
    game->showChat();
    ASSERT_TRUE(shown(widget("ChatPanel")));
    platform.audio.played.clear();
    c.won ? game->iWon("Checkmate") : game->iLost("Checkmate");
    for (const char* line : {"MyTurnText", "CheckText", "TimerText"}) {
        EXPECT_EQ(text(line), "") << line;
    }
    EXPECT_FALSE(shown(widget("ChatPanel")));
    EXPECT_FALSE(shown(w().chatButton));
    // The box, its coins line and the end sound come the moment the match is decided; the
    // coins themselves and the account record two seconds later.
    EXPECT_TRUE(shown(w().winOrLosePanel));
    EXPECT_EQ(text("WinOrLoseText"), c.won ? "You Won\nCheckmate" : "You Lost\nCheckmate");
    EXPECT_EQ(text("ResultCoinsText"), c.coinsLine);
    EXPECT_TRUE(told(c.won ? "You won" : "You lost"));
    EXPECT_TRUE(shown(w().rematchButton));
    EXPECT_EQ(platform.audio.played, std::vector<std::string>{"match-end"});
    EXPECT_EQ(session.coins, c.coins);
    platform.advance(2.1);
    EXPECT_NE(session.coins == c.coins, c.coinsLine[0] != 'n');
    EXPECT_EQ(account()->Coins, session.coins);
    EXPECT_EQ(text("ResultCoinsText"), c.coinsLine);
    EXPECT_EQ(text("TimerText"), "");
    // The box stands under the board: no square of the final position is behind it.
    const ScreenObject* box = widget("WinOrLosePanel");
    const float boardBottom = marker(8, 1)->position().y + marker(8, 1)->size.y / 2;
    EXPECT_GT(box->position().y - box->size.y / 2, boardBottom);
    const int coins = session.coins;
    platform.click(*widget("ResultLeaveButton"));  // no question: the screen goes at once
    EXPECT_EQ(platform.scene.find("GameCanvas(Clone)"), nullptr);
    EXPECT_EQ(menu.calls.back(), "Reset");
    EXPECT_EQ(session.coins, coins);
}

INSTANTIATE_TEST_SUITE_P(
    Coins, ResultBox,
    ::testing::Values(ResultCase{"won", true, false, 200, "+100 coins"},
                      ResultCase{"lost", false, false, 200, "\u2212100 coins"},
                      ResultCase{"lost_the_last_50", false, false, 50, "\u221250 coins"},
                      ResultCase{"friendly", true, true, 200, "no coins: friendly"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(View, LeavingWhileTheResultIsOnItsWayKeepsTheWin) {
    open("alice", "bob");
    enemyWrites(enemyRecord(false));
    platform.advance(5.5);
    game->iWon("Checkmate");
    platform.click(*widget("LeaveButton"));
    EXPECT_EQ(menu.calls.back(), "Reset");
    EXPECT_EQ(session.coins, 300);
}

// Where each player's name, taken row and bubble stand, and whether the board is turned.
struct SidesCase {
    const char* name;
    const char* me;
    const char* enemy;
    int piecesAtBottom;
    bool turned;
};
void PrintTo(const SidesCase& c, std::ostream* os) {
    *os << c.name;
}
class Sides : public View, public ::testing::WithParamInterface<SidesCase> {};

TEST_P(Sides, EachNameStandsBesideItsPlayersPieces) {
    const SidesCase& c = GetParam();
    platform.settings->setInt(settings_keys::MyPiecesAtBottom, c.piecesAtBottom);
    open(c.me, c.enemy);
    EXPECT_EQ(game->view().boardTurned(), c.turned);
    const Side mine = game->match().mySide();
    EXPECT_EQ(text("MyNameText"), me + (mine == Side::One ? " \u00B7 White" : " \u00B7 Black"));
    EXPECT_EQ(text("EnemyNameText"),
              enemy + (mine == Side::One ? " \u00B7 Black" : " \u00B7 White"));
    EXPECT_EQ(text("EnemyNameTextShadow"), text("EnemyNameText"));
    // Side 1's back row, and each strip with its side's pieces.
    const float boardCentre = (marker(1, 1)->position().y + marker(8, 1)->position().y) / 2;
    const bool side1AtBottom = marker(8, 1)->position().y > boardCentre;
    EXPECT_EQ(side1AtBottom, !c.turned);
    const bool mineAtBottom = side1AtBottom == (mine == Side::One);
    EXPECT_EQ(widget("MyNameText")->position().y > boardCentre, mineAtBottom);
    EXPECT_EQ(widget("EnemyNameText")->position().y > boardCentre, !mineAtBottom);
    EXPECT_EQ(widget("OwnMessageAnim")->position().y, widget("MyNameText")->position().y);
    EXPECT_EQ(widget("P1TakenPieces")->position().y > boardCentre, side1AtBottom);
    // Every piece stands on its own square's marker, turned or not.
    for (Side side : {Side::One, Side::Two}) {
        for (std::size_t i = 0; i < game->match().board().pieces(side).size(); ++i) {
            const PieceState& p = game->match().board().pieces(side)[i].record;
            const Vec3 at = w().side(side).pieces[i]->position();
            EXPECT_EQ(at.x, marker(p.CurrentRow, p.CurrentColumn)->position().x);
            EXPECT_EQ(at.y, marker(p.CurrentRow, p.CurrentColumn)->position().y);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Boards, Sides,
                         ::testing::Values(SidesCase{"side1", "alice", "bob", 0, false},
                                           SidesCase{"side1_asking", "alice", "bob", 1, false},
                                           SidesCase{"side2", "bob", "alice", 0, false},
                                           SidesCase{"side2_turned", "bob", "alice", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(View, OnATurnedBoardAClickReachesTheSquareUnderThePointer) {
    platform.settings->setInt(settings_keys::MyPiecesAtBottom, 1);
    open("bob", "alice");
    enemyWrites(enemyRecord(false));
    platform.advance(6.0);
    ASSERT_EQ(game->match().sideToMove(), Side::Two);
    ScreenObject* pawn = w().side(Side::Two).pieces[kPawnE];  // e7
    const Vec3 p = pawn->position();
    platform.clickAt({p.x, p.y});
    EXPECT_TRUE(marker(4, 5)->activeSelf());  // e5
    EXPECT_TRUE(shown(w().selectedSquare));
    EXPECT_EQ(w().selectedSquare->position().y, p.y);
    const Vec3 e5 = marker(4, 5)->position();
    EXPECT_LT(e5.y, p.y);  // side 2's pawns go up the picture now, as side 1's do unturned
    platform.clickAt({e5.x, e5.y});
    EXPECT_TRUE(game->match().board().pieces2Positions[4][5]);
    EXPECT_FALSE(shown(w().selectedSquare));
}

TEST_F(View, TheSelectedPiecesSquareIsMarkedUntilTheMove) {
    open("alice", "bob");
    enemyWrites(enemyRecord(false));
    platform.advance(2.5);
    platform.click(*w().side(Side::One).pieces[kPawnE]);
    ASSERT_TRUE(shown(w().selectedSquare));
    EXPECT_EQ(w().selectedSquare->position().x, marker(7, 5)->position().x);
    EXPECT_EQ(w().selectedSquare->position().y, marker(7, 5)->position().y);
    platform.click(*w().side(Side::One).pieces[kPawnD]);
    EXPECT_EQ(w().selectedSquare->position().x, marker(7, 4)->position().x);
    platform.click(*marker(5, 4));
    EXPECT_FALSE(shown(w().selectedSquare));
}

TEST_F(View, OnesOwnPhraseShowsBrieflyOverOnesOwnStrip) {
    open("alice", "bob");
    platform.click(*w().chatButton);
    platform.click(*w().gridParent->child(0));  // "Hello"
    EXPECT_EQ(text("OwnMessageText"), "Hello");
    EXPECT_EQ(widget("OwnMessageAnim")->animator->currentState(), "Play");
    platform.advance(2.1);
    EXPECT_EQ(widget("OwnMessageAnim")->animator->currentState(), "Idle");
    EXPECT_EQ(widget("OwnMessageAnim")->position().y, widget("MyNameText")->position().y);
}

TEST_F(View, TheMoveListAndTheKeptGame) {
    kl::testing::ScratchDirectory scratch("match");
    settings.gamesDirectory = (scratch.path() / "games").string();
    open("alice", "bob");
    enemyWrites(enemyRecord(false));
    platform.advance(2.5);
    platform.click(*w().side(Side::One).pieces[kPawnE]);
    platform.click(*marker(5, 5));  // e4
    GameUser reply = enemyRecord(true, 85);
    reply.CurrentPieceId = kPawnD;
    reply.FinalMoveRow = 4;
    reply.FinalMoveColumn = 4;
    platform.advance(1.6);
    platform.click(*w().finishRoundButton);
    enemyWrites(reply);
    platform.advance(2.0);  // d5
    ASSERT_EQ(game->match().moves().size(), 2u);
    ScreenObject& rows = *w().moveListContent;
    ASSERT_EQ(rows.childCount(), 1u);
    EXPECT_EQ(rows.child(0)->child(0)->label->text, "1. e4  d5");
    EXPECT_TRUE(game->gameRecord().empty());

    game->iWon("Checkmate");
    EXPECT_NE(game->gameRecord().find(" 1. e4 d5 1-0\n"), std::string::npos);
    EXPECT_NE(game->gameRecord().find("[White \"alice\"]\n[Black \"bob\"]\n[Result \"1-0\"]"),
              std::string::npos);
    std::vector<std::filesystem::path> kept;
    for (const auto& entry : std::filesystem::directory_iterator(settings.gamesDirectory)) {
        kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(kept[0].filename().string().ends_with("-alice-bob.pgn")) << kept[0];
    std::ifstream in(kept[0]);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), game->gameRecord());

    platform.advance(2.1);
    platform.click(*widget("CopyGameButton"));
    ASSERT_EQ(platform.clipboard.texts.size(), 1u);
    EXPECT_EQ(platform.clipboard.texts[0], game->gameRecord());
    EXPECT_EQ(w().copyGameLabel->label->text, "Copied");
    platform.advance(MatchView::kCopiedShown + 0.1);
    EXPECT_EQ(w().copyGameLabel->label->text, "Copy PGN");
}

}  // namespace

namespace {

TEST_F(View, TheRecordOfTheMatchBeforeARematchBringsNoPhrase) {
    open("bob", "alice");
    GameUser old = enemyRecord(false);
    old.playAgain = true;  // the opponent's request, its new match not written yet
    old.currentMessage = "Good game";
    enemyWrites(old);
    platform.advance(2.0);
    EXPECT_EQ(phrasesShown, 0);
    GameUser fresh = enemyRecord(true, 88);
    fresh.currentMessage = "Good game";  // sent again in the new match
    enemyWrites(fresh);
    platform.advance(1.0);
    EXPECT_EQ(phrasesShown, 1);
    EXPECT_EQ(text("EnemyMessageText"), "Good game");
}

}  // namespace

namespace {

// A turn that runs out is "--" in the move list and the game the moment it runs out, on the
// device whose turn it was and on the other, also before the first move.
TEST_F(View, ATurnThatRanOutBeforeTheFirstMoveIsAPassAtOnce) {
    for (const char* me : {"alice", "bob"}) {
        SCOPED_TRACE(me);
        if (game != nullptr) {
            game->leaveClicked();
            game->leaveConfirmed();
            platform.settle();
        }
        open(me, me == std::string("alice") ? "bob" : "alice");
        const bool first = game->match().mySide() == Side::One;
        enemyWrites(enemyRecord(!first, 90));
        if (first) {
            advanceUntilClock("1");
            EXPECT_EQ(w().moveListContent->childCount(), 0u);
            platform.advance(1.0);  // the own turn runs out
        } else {
            platform.advance(3.0);
            enemyWrites(enemyRecord(true, 1));
            platform.advance(1.0);
            EXPECT_EQ(w().moveListContent->childCount(), 0u);
            enemyWrites(enemyRecord(false));  // the opponent's turn ran out
            platform.advance(1.0);
            ASSERT_EQ(text("MyTurnText"), "Your Turn");
        }
        ASSERT_EQ(w().moveListContent->childCount(), 1u);
        EXPECT_EQ(w().moveListContent->child(0)->child(0)->label->text, "1. --");
        game->enableWinning();
        game->iWon("Enemy left!");
        EXPECT_NE(game->gameRecord().find("1. -- "), std::string::npos) << game->gameRecord();
    }
}

}  // namespace
