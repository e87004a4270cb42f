#include "screens/match/match_screen.h"

#include "screens/match/match_controller.h"
#include "screens/match/remote_opponent.h"

namespace kl {

std::expected<MatchController*, std::string> openMatchScreen(const ControllerContext& context,
                                                             MainMenuLink& menu) {
    Scene& scene = context.services.scene;
    ScreenObject* canvas = scene.instantiate(context.settings.gameCanvas);
    if (canvas == nullptr) {
        return std::unexpected("match screen template '" + context.settings.gameCanvas +
                               "' is missing");
    }
    auto widgets = MatchWidgets::find(*canvas);
    if (!widgets) {
        scene.destroy(*canvas);
        return std::unexpected(widgets.error());
    }
    // The opponent plays on another device, through the match records of the game store.
    auto remote = [&context](Timers& timers) -> std::unique_ptr<Opponent> {
        return std::make_unique<RemoteOpponent>(context.store, context.session, timers,
                                                context.services.log, context.settings.mainLink);
    };
    MatchController& game =
        canvas->addBehaviour<MatchController>(context, menu, *canvas, std::move(*widgets), remote);
    game.start();
    return &game;
}

}  // namespace kl
