#include "screens/match/match_screen.h"

#include "screens/match/match_controller.h"

namespace kl {

MatchController* openMatchScreen(const ControllerContext& context, MainMenuLink& menu) {
    ScreenObject* canvas = context.services.scene.instantiate(context.settings.gameCanvas);
    if (canvas == nullptr) {
        return nullptr;
    }
    MatchController& game = canvas->addBehaviour<MatchController>(context, menu, *canvas);
    game.start();
    return &game;
}

}  // namespace kl
