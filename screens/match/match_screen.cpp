/*
 * Opens a match screen in two variants that differ only in the `MatchSetup` they fill: the
 * opponent factory, the own side, the offline flag and the way to a rematch. Both hand that setup
 * to one shared helper, which copies the template, finds its widgets, attaches the controller and
 * starts it. Errors come back as text instead of a controller.
 */
#include "screens/match/match_screen.h"

#include "screens/match/computer_opponent.h"
#include "screens/match/match_controller.h"
#include "screens/match/remote_opponent.h"
#include "session/settings_keys.h"

namespace kl {

namespace {

// The setup is moved into the controller, so its callbacks live on there after this function
// returns. The pointer handed back refers to a behaviour attached to the canvas.
std::expected<MatchController*, std::string> openScreen(const ControllerContext& context,
                                                        MainMenuLink& menu, MatchSetup setup) {
    Scene& scene = context.services.scene;
    ScreenObject* canvas = scene.instantiate(context.settings.gameCanvas);
    if (canvas == nullptr) {
        return std::unexpected("match screen template '" + context.settings.gameCanvas +
                               "' is missing");
    }
    auto widgets = MatchWidgets::find(*canvas);
    if (!widgets) {
        // The copy is already in the scene by now, so it has to go before the error is returned.
        scene.destroy(*canvas);
        return std::unexpected(widgets.error());
    }
    MatchController& game = canvas->addBehaviour<MatchController>(
        context, menu, *canvas, std::move(*widgets), std::move(setup));
    game.start();
    return &game;
}

}  // namespace

std::expected<MatchController*, std::string> openMatchScreen(const ControllerContext& context,
                                                             MainMenuLink& menu) {
    const SessionState& session = context.session;
    // The opponent plays on another device, through the match records of the game store.
    MatchSetup setup;
    // The factory holds `context` by reference, so that object must still exist when the factory
    // is called.
    setup.makeOpponent = [&context](Timers& timers) -> std::unique_ptr<Opponent> {
        return std::make_unique<RemoteOpponent>(context.store, context.session, timers,
                                                context.services.log, context.settings.mainLink);
    };
    // The name that sorts first plays side 1 and moves first, on both devices.
    setup.mySide = context.services.collator.compare(session.username, session.enemyUsername) < 0
                       ? Side::One
                       : Side::Two;
    // A rematch compares the names again, so the same pairing keeps its sides.
    setup.rematch = openMatchScreen;
    return openScreen(context, menu, std::move(setup));
}

std::expected<MatchController*, std::string> openComputerMatch(const ControllerContext& context,
                                                               MainMenuLink& menu, int level,
                                                               Side mySide) {
    // Set before the screen opens, so the name is in place when the controller starts.
    context.session.enemyUsername = ComputerOpponent::nameOf(level);
    // Each match of the device gets other choices from the lower levels, the same on every run.
    const auto seed = static_cast<std::uint64_t>(
        context.services.settings.getInt(settings_keys::MatchesPlayed) * 8 + level);
    MatchSetup setup;
    // With 3 matches played, level 2 gives seed 3 * 8 + 2 = 26; levels 1 to 8 fill 25 to 32, and
    // the next count begins at 33.
    setup.makeOpponent = [&context, level, seed](Timers& timers) -> std::unique_ptr<Opponent> {
        return std::make_unique<ComputerOpponent>(timers, context.services.worker,
                                                  context.services.log, level, seed);
    };
    setup.mySide = mySide;
    setup.offline = true;
    // Captures values only and takes the context from its caller, so it doesn't depend on this
    // call's `context`.
    setup.rematch = [level, mySide](const ControllerContext& next, MainMenuLink& nextMenu) {
        return openComputerMatch(next, nextMenu, level, opponent(mySide));
    };
    return openScreen(context, menu, std::move(setup));
}

}  // namespace kl
