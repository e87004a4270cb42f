#include "app/screens.h"

#include <memory>

#include "lobby/connecting.h"
#include "lobby/settings_keys.h"
#include "match/game_script.h"
#include "match/in_process_record_store.h"
#include "match/match_screen.h"
#include "presentation/scale_camera.h"

namespace kl {

ScreenObject& addMainCamera(Services services, const AdsSetup& ads) {
    ScreenObject& camera = services.scene.addRoot(std::make_unique<ScreenObject>("MainCamera"));
    camera.addBehaviour<ScaleCamera>(services.display);
    addAdMob(camera, services, ads);
    return camera;
}

void applyMusicSetting(Services services) {
    services.audio.setMusicVolume(services.settings.getInt(settings_keys::Music) == -1 ? 0.0f
                                                                                       : 0.1f);
}

PreviewSession::PreviewSession(Services services) : store(services.queue, services.clock) {
    settings.MainLink = "preview:users/";
    settings.GameDatabases = {"preview:games1/"};
}

GameScript* showMatchPreview(Services services, std::shared_ptr<void>& keep) {
    // A match as side 1 with its first turn; nothing answers from the store.
    auto preview = std::make_shared<PreviewSession>(services);
    keep = preview;
    Connecting::Username = "Player";
    Connecting::enemyUsername = "Rival";
    Connecting::CurrentGameLink = preview->settings.GameDatabases[0];
    const ControllerContext context{services, preview->store, preview->settings, preview->ads};
    return openMatchScreen(context, *preview);
}

namespace {

// The opponent's move as its record brings it.
void opponentMoves(GameScript& game, int pieceId, int row, int column) {
    GameUser record{GameUser::Blank{}};
    record.CurrentPieceId = pieceId;
    record.FinalMoveRow = row;
    record.FinalMoveColumn = column;
    record.RoundTimer = 90;
    record.currentMessage = game.enemyCurrentMessage;
    game.ApplyEnemyRecord(record);
}

void ownMove(Services services, GameScript& game, int pieceId, int row, int column) {
    game.canMoveAPiece1 = true;
    services.scene.click(*game.P1PieceObjects[static_cast<std::size_t>(pieceId)]);
    services.scene.click(*game.BoardImages[row][column]);
}

}  // namespace

void playPreviewOpening(Services services, GameScript& game, bool decided) {
    constexpr int queen = 3, pawnD = 11, pawnE = 12;
    ownMove(services, game, pawnE, 5, 5);  // e2-e4
    opponentMoves(game, pawnD, 4, 4);      // d7-d5
    ownMove(services, game, pawnE, 4, 4);  // e4xd5
    opponentMoves(game, queen, 4, 4);      // Qd8xd5
    if (decided) {
        game.enableWinning();
        game.iWon("Checkmate");
    } else {
        game.EnemyNewMessage("Nice move");
    }
}

ScreenObject* showScreenPreview(Services services, const std::string& screen,
                                std::shared_ptr<void>& keep) {
    if (screen == "login") {
        ScreenObject* login =
            services.scene.instantiate("LoginCanvas", nullptr, std::string("LoginCanvas"));
        if (login == nullptr) {
            return nullptr;
        }
        if (ScreenObject* o = login->findDescendant("RegisterObject")) {
            o->setActive(false);
        }
        if (ScreenObject* o = login->findDescendant("LoginObject")) {
            o->setActive(true);
        }
        if (ScreenObject* o = login->findDescendant("LoggingInPanel")) {
            o->setActive(false);
        }
        setTextWithShadow(login->findDescendant("SwitchButtonText"), nullptr, "Register");
        return login;
    }
    if (screen == "match" || screen == "match-play" || screen == "result") {
        GameScript* game = showMatchPreview(services, keep);
        if (game != nullptr && screen != "match") {
            playPreviewOpening(services, *game, screen == "result");
        }
        return game != nullptr ? &game->canvas() : nullptr;
    }
    if (screen == "menu") {
        ScreenObject* menu =
            services.scene.instantiate("MenuCanvas", nullptr, std::string("MenuCanvas"));
        if (menu == nullptr) {
            return nullptr;
        }
        setTextWithShadow(menu->findDescendant("NameText"), menu->findDescendant("NameTextShadow"),
                          "Hello Player!");
        setTextWithShadow(menu->findDescendant("CoinsText"),
                          menu->findDescendant("CoinsTextShadow"), "Coins: 1200 (Amateur)");
        return menu;
    }
    return nullptr;
}

}  // namespace kl
