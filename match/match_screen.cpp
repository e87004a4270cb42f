/*
 * Instantiates the match canvas, attaches a GameScript and calls its start() before returning it,
 * so the caller receives a controller already started.
 */
#include "match/match_screen.h"

#include "match/game_script.h"

namespace kl {

GameScript* openMatchScreen(const ControllerContext& context, MainMenuLink& menu) {
    ScreenObject* canvas = context.services.scene.instantiate(context.settings.GameCanvas);
    if (canvas == nullptr) {
        return nullptr;
    }
    GameScript& game = canvas->addBehaviour<GameScript>(context, menu, *canvas);
    game.start();
    return &game;
}

}  // namespace kl
