// The match screen against an opponent that is not a device: the match and the view know
// the other side only through the Opponent interface, as a computer opponent will.

#include <gtest/gtest.h>

#include "match_device.h"
#include "screens/match/match_widgets.h"

using namespace kl;

namespace {

// Drives the match screen by clicks against an opponent that lives in memory, and checks that
// moves pass both ways without one request to the record store. The match calls the scripted
// opponent, which notes what it hears; the test answers through the events pointer the opponent
// was given in prepare. The screen is built by hand here so that a factory can supply that
// opponent. The two constants are piece ids within a side, used for the e-pawn and the d-pawn.
constexpr int kPawnE = 12, kPawnD = 11;

// Records what the match tells it; the test speaks for it through the events.
struct ScriptedOpponent final : Opponent {
    void prepare(OpponentEvents& e) override { events = &e; }
    // Lets the clock run at once, with no other side to wait for. It uses the pointer from
    // prepare, so prepare must come first.
    void begin() override { events->ownClockMayRun(); }
    void stepBegins() override {}
    void ownTurnStep(int) override {}
    void waitingStep() override {}
    void ownSelected(int pieceId) override {
        said.push_back("selected " + std::to_string(pieceId));
    }
    // Kept apart from the spoken events, so a move leaves no entry in said.
    void ownMoved(const Move& move) override { moves.push_back(move); }
    void ownTurnEnded() override { said.push_back("turn ended"); }
    void ownTurnBegan(bool lost) override { said.push_back(lost ? "lost" : "turn began"); }
    void ownPhrase(const std::string& phrase) override { said.push_back(phrase); }
    void askRematch() override { events->rematchAgreed(); }
    void leaving() override { said.push_back("leaving"); }
    void ownFocus(bool, bool) override {}

    OpponentEvents* events = nullptr;
    std::vector<std::string> said;
    std::vector<Move> moves;
};

struct AgainstAScript : MatchDevice {
    // Not owned: the factory hands the object over as a unique_ptr and keeps only this address,
    // which is valid as long as the match holds its opponent.
    ScriptedOpponent* opponent = nullptr;

    void openScripted() {
        session.username = me = "alice";
        session.enemyUsername = enemy = "bob";
        session.currentGameLink = kGames;
        ScreenObject* canvas = platform.scene.instantiate(settings.gameCanvas);
        ASSERT_NE(canvas, nullptr);
        auto widgets = MatchWidgets::find(*canvas);
        ASSERT_TRUE(widgets) << widgets.error();
        auto make = [this](Timers&) -> std::unique_ptr<Opponent> {
            auto made = std::make_unique<ScriptedOpponent>();
            opponent = made.get();
            return made;
        };
        follow(&canvas->addBehaviour<MatchController>(
            context, menu, *canvas, std::move(*widgets),
            MatchSetup{
                .makeOpponent = make, .mySide = Side::One, .offline = false, .rematch = {}}));
        game->start();
        platform.settle();
    }
};

TEST_F(AgainstAScript, MovesGoOutAndComeInAsMovesWithoutAStore) {
    openScripted();
    ASSERT_TRUE(game->match().ownClockRunning());
    platform.click(*w().side(Side::One).pieces[kPawnE]);
    // Row 5, column 5 is e4, two squares ahead of the pawn.
    platform.click(*marker(5, 5));
    ASSERT_EQ(opponent->moves.size(), 1u);
    EXPECT_EQ(opponent->moves[0].to, SquareCode::of(5, 5));
    platform.advance(1.6);
    platform.click(*w().finishRoundButton);

    // The opponent "presses Done" after its move.
    const Move d5 = *moveOf(game->match().board(), Side::Two, kPawnD, 4, 4);
    // The return value tells whether the move was taken. The same move again is refused, as the
    // pawn has already left d7.
    EXPECT_TRUE(opponent->events->opponentMoved(d5));
    EXPECT_FALSE(opponent->events->opponentMoved(d5)) << "the pawn stands there already";
    opponent->events->opponentHandedOver();
    EXPECT_TRUE(game->match().isOwnTurn());
    EXPECT_EQ(text("MyTurnText"), "Your Turn");
    EXPECT_EQ(applied(), 1);
    // One entry each from the click on the pawn, the finish button and the opponent's hand-over,
    // in that order.
    EXPECT_EQ(opponent->said,
              (std::vector<std::string>{"selected 12", "turn ended", "turn began"}));
    EXPECT_TRUE(store.requests().empty());
}

}  // namespace
