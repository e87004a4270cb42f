// Two devices play each other through one in-process store on the virtual clock, each
// played by a small bot, while the store stalls or a third party deletes and rewrites
// their match records: the match goes on or has one winner, never two.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include "match_device.h"
#include "rules/move_generation.h"

using namespace kl;

namespace {

struct Device {
    Device(HeadlessPlatform& platform, InProcessRecordStore& store, std::string name,
           std::string enemy)
        : context{platform.services(), store, settings, ads, session} {
        session.username = std::move(name);
        session.enemyUsername = std::move(enemy);
        session.currentGameLink = kGames;
        session.coins = 200;
    }
    SessionState session;
    RecordingAds ads;
    RecordingMenu menu;
    ScreenSettings settings{.mainLink = kAccounts, .gameDatabases = {kGames}};
    ControllerContext context;
    MatchController* game = nullptr;
    double doneAt = -1;
    // When this device last pressed Done, until the other device's turn began.
    double handedOverAt = -1;
};

struct TwoDevices : ::testing::Test {
    HeadlessPlatform platform{KL_ASSETS_DIR "/templates", 0.02};
    InProcessRecordStore store{platform.queue, platform.clock};
    Device alice{platform, store, "alice", "bob"};
    Device bob{platform, store, "bob", "alice"};
    std::minstd_rand random{7};

    void SetUp() override {
        for (Device* d : {&alice, &bob}) {
            auto opened = openMatchScreen(d->context, d->menu);
            ASSERT_TRUE(opened) << opened.error();
            d->game = *opened;
        }
        platform.settle();
    }

    // A random legal move a second or so into the own turn, Done 1.6 s after it.
    void playTurn(Device& d) {
        const Match& match = d.game->match();
        if (match.result()) {
            return;
        }
        if (d.doneAt >= 0 && platform.clock.now() >= d.doneAt) {
            d.doneAt = -1;
            d.game->doneClicked();
            d.handedOverAt = platform.clock.now();
            return;
        }
        if (!match.ownClockRunning() || !match.mayMove() || d.doneAt >= 0) {
            return;
        }
        BoardModel board = match.board();
        const Side side = match.mySide();
        std::vector<std::pair<int, SquareCode>> moves;
        for (int id = 0; id < 16; ++id) {
            if (board.pieces(side)[static_cast<std::size_t>(id)].imageEnabled) {
                for (const SquareCode& to : legalTargets(board, side, id)) {
                    moves.emplace_back(id, to);
                }
            }
        }
        if (moves.empty()) {
            return;
        }
        const auto [id, to] = moves[random() % moves.size()];
        d.game->pieceClicked(side, id);
        d.game->squareClicked(to.row(), to.column());
        d.doneAt = platform.clock.now() + 1.6;
    }

    // Plays both sides for `seconds`, `each` (when given) run every tenth of a second.
    void play(double seconds, const std::function<void(double)>& each = {}) {
        const double until = platform.clock.now() + seconds;
        while (platform.clock.now() < until) {
            playTurn(alice);
            playTurn(bob);
            if (each) {
                each(platform.clock.now());
            }
            platform.advance(0.1);
        }
    }

    int moves() const {
        return alice.game->match().movesBy(Side::One) + alice.game->match().movesBy(Side::Two);
    }
    int winners() const {
        int n = 0;
        for (const Device* d : {&alice, &bob}) {
            const Match::Decided* r = d->game->match().result();
            n += r != nullptr && r->won ? 1 : 0;
        }
        return n;
    }
    std::string outcome() const {
        std::string text;
        for (const Device* d : {&alice, &bob}) {
            const Match::Decided* r = d->game->match().result();
            text += d->session.username + ": " +
                    (r == nullptr ? "playing" : (r->won ? "won " : "lost ") + r->reason) + "; ";
        }
        return text;
    }
    // Whose turn it is, from alice's board: that device writes its record.
    Device& mover() { return alice.game->match().isOwnTurn() ? alice : bob; }
    Device& waiter() { return alice.game->match().isOwnTurn() ? bob : alice; }
};

TEST_F(TwoDevices, PlayOnBothBoardsAlike) {
    play(40.0);
    EXPECT_GE(moves(), 8);
    EXPECT_EQ(alice.game->match().moves().size(), bob.game->match().moves().size());
    EXPECT_EQ(winners(), 0) << outcome();
}

// On a streaming store the turn passes on the record that ends it, also when the store
// answers late and turns are shorter than the hand-over block: never at the next periodic
// write or read, seconds later.
class StreamedHandOver : public TwoDevices, public ::testing::WithParamInterface<double> {};

TEST_P(StreamedHandOver, IsTakenAsTheRecordArrives) {
    store.setStreams(true);
    store.setDelay(GetParam());
    double slowest = 0;
    int handOvers = 0;
    play(90.0, [&](double now) {
        for (auto [from, to] : {std::pair{&alice, &bob}, std::pair{&bob, &alice}}) {
            if (from->handedOverAt >= 0 && to->game->match().isOwnTurn()) {
                slowest = std::max(slowest, now - from->handedOverAt);
                ++handOvers;
                from->handedOverAt = -1;
            }
        }
    });
    EXPECT_GE(handOvers, 12) << outcome();
    // A step of play, and a write and its news each as late as the store.
    EXPECT_LT(slowest, 0.2 + 2 * GetParam()) << outcome();
}

INSTANTIATE_TEST_SUITE_P(StoreDelay, StreamedHandOver, ::testing::Values(0.0, 0.05, 0.3),
                         [](const auto& info) {
                             return "Ms" + std::to_string(static_cast<int>(info.param * 1000));
                         });

// The store answers nothing for 35 s, in both directions: nobody is gone for its silence.
class Stall : public TwoDevices, public ::testing::WithParamInterface<bool> {};

TEST_P(Stall, Of35SecondsEndsWithTheMatchGoingOnOrOneWinner) {
    store.setStreams(GetParam());
    play(12.0);
    store.setFailAll(true);
    play(35.0);
    EXPECT_EQ(winners(), 0) << outcome();
    store.setFailAll(false);
    const int before = moves();
    play(60.0);
    EXPECT_LE(winners(), 1) << outcome();
    EXPECT_GT(moves(), before) << "the match went on after the stall: " << outcome();
}

INSTANTIATE_TEST_SUITE_P(Streams, Stall, ::testing::Bool(), [](const auto& info) {
    return info.param ? std::string("Streamed") : std::string("Polled");
});

// What a third party on an open store does to the records, as it happens.
struct Attack {
    const char* name;
    std::function<void(TwoDevices&, double now, double start)> act;
};
void PrintTo(const Attack& a, std::ostream* os) {
    *os << a.name;
}
class Attacked : public TwoDevices, public ::testing::WithParamInterface<Attack> {};

TEST_P(Attacked, NeverMakesTwoWinners) {
    play(12.0);
    const double start = platform.clock.now();
    play(70.0, [&](double now) { GetParam().act(*this, now, start); });
    EXPECT_LE(winners(), 1) << outcome();
    EXPECT_EQ(winners(), 0) << "nobody left: " << outcome();
}

INSTANTIATE_TEST_SUITE_P(
    OpenStore, Attacked,
    ::testing::Values(Attack{"DeleteOnePlayersRecordFor3s",
                             [](TwoDevices& t, double now, double start) {
                                 if (now - start < 3.0) {
                                     t.store.remove(kGames, t.mover().session.username);
                                 }
                             }},
                      Attack{"SeventyNineDeletesIn8s",
                             [](TwoDevices& t, double now, double start) {
                                 if (now - start < 8.0) {
                                     t.store.remove(kGames, t.waiter().session.username);
                                 }
                             }},
                      Attack{"ILostNowPutIntoTheWaitingPlayersRecord",
                             [](TwoDevices& t, double now, double start) {
                                 if (now - start < 0.05) {
                                     const std::string name = t.waiter().session.username;
                                     auto parsed =
                                         parseGameUser(t.store.raw(kGames, name).value_or(""));
                                     parsed.record.iLostNow = true;
                                     t.store.setRaw(kGames, name, toJson(parsed.record));
                                 }
                             }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
