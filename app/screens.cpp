/*
 * Sets up the main camera and the music volume, and builds single screens filled with example
 * content. showScreenPreview picks by name: login and menu are bare templates with parts switched
 * or texts set, while the match names go through showMatchPreview, which opens the match screen on
 * a PreviewSession. playPreviewOpening then drives that screen through its MatchController,
 * playing both sides in turn.
 */
#include "app/screens.h"

#include <memory>

#include "presentation/scale_camera.h"
#include "records/in_process_record_store.h"
#include "screens/match/match_controller.h"
#include "screens/match/match_screen.h"
#include "screens/menu/main_menu.h"
#include "session/settings_keys.h"

namespace kl {

ScreenObject& addMainCamera(Services services, const AdsSetup& ads) {
    // The scene takes ownership of the camera; the returned reference lets callers reach the
    // behaviours added here.
    ScreenObject& camera = services.scene.addRoot(std::make_unique<ScreenObject>("MainCamera"));
    camera.addBehaviour<ScaleCamera>(services.display);
    addAdMob(camera, services, ads);
    return camera;
}

void applyMusicSetting(Services services) {
    // Only a stored -1 mutes; 0 or any other value gives 0.1.
    services.audio.setMusicVolume(services.settings.getInt(settings_keys::Music) == -1 ? 0.0f
                                                                                       : 0.1f);
}

PreviewSession::PreviewSession(Services services) : store(services.queue, services.clock) {
    settings.mainLink = "preview:users/";
    // At least one entry is needed, because showMatchPreview takes element 0 as the current game's
    // link.
    settings.gameDatabases = {"preview:games1/"};
}

MatchController* showMatchPreview(Services services, std::shared_ptr<void>& keep) {
    // A match as side 1 with its first turn; nothing answers from the store.
    auto preview = std::make_shared<PreviewSession>(services);
    // Replaces whatever keep held before, so an earlier preview that relied on it must no longer
    // be in use. It is set even when opening the screen then fails.
    keep = preview;
    preview->state.username = "Player";
    preview->state.enemyUsername = "Rival";
    preview->state.currentGameLink = preview->settings.gameDatabases[0];
    const ControllerContext context{services, preview->store, preview->settings, preview->ads,
                                    preview->state};
    auto made = openMatchScreen(context, *preview);
    if (!made) {
        services.log.write("preview: cannot open the match screen: " + made.error());
        return nullptr;
    }
    return *made;
}

namespace {

// The opponent's move, as its side delivers it, and the end of its turn.
void opponentMoves(MatchController& game, int pieceId, int row, int column, bool handOver) {
    // A move that moveOf does not find on the current board is skipped, yet the turn is still
    // handed over below.
    if (const auto move = moveOf(game.match().board(), Side::Two, pieceId, row, column)) {
        game.opponentMoved(*move);
    }
    if (handOver) {
        game.opponentHandedOver();
    }
}

// The own move as a selection and a marker click make it, then Done.
void ownMove(MatchController& game, int pieceId, int row, int column) {
    game.pieceClicked(Side::One, pieceId);
    game.squareClicked(row, column);
    game.doneClicked();
}

}  // namespace

void playPreviewOpening(MatchController& game, bool decided) {
    // Piece ids are used together with a side: pawnE moves for side 1, pawnD and queen for side 2.
    // Squares count from 1, with row = 9 - rank, so e4 is row 5, column 5 and d5 is row 4, column
    // 4.
    constexpr int queen = 3, pawnD = 11, pawnE = 12;
    ownMove(game, pawnE, 5, 5);              // e2-e4
    opponentMoves(game, pawnD, 4, 4, true);  // d7-d5
    ownMove(game, pawnE, 4, 4);              // e4xd5
    // The order matters: both captures land on row 4, column 4, and each needs the piece that the
    // move before it put there.
    opponentMoves(game, queen, 4, 4, true);  // Qd8xd5
    if (decided) {
        game.enableWinning();
        game.opponentLost();
    } else {
        game.opponentPhrase("Nice move");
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
        // Sets each part's state explicitly, so the picture does not depend on how the template
        // was saved. A part that is not found is skipped.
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
    // "match" shows the first turn untouched, "match-play" adds the opening and the phrase, and
    // "result" ends it as won. Only this branch fills keep; login and menu leave it as it was.
    if (screen == "match" || screen == "match-play" || screen == "result") {
        MatchController* game = showMatchPreview(services, keep);
        if (game != nullptr && screen != "match") {
            playPreviewOpening(*game, screen == "result");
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
    // An unknown screen name gives the same nullptr as a missing template.
    return nullptr;
}

}  // namespace kl
