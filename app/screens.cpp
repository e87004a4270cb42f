#include "app/screens.h"

#include <memory>

#include "lobby/connecting.h"
#include "lobby/settings_keys.h"
#include "match/game_script.h"
#include "presentation/scale_camera.h"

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

GameScript* startInterimMatch(Services services) {
    services.app.setRunInBackground(true);
    services.app.setKeepDisplayAwake(true);
    // This device's name sorts first, so it is side 1 and moves first.
    Connecting::Username = "Player";
    Connecting::enemyUsername = "Rival";
    ScreenObject* canvas = services.scene.instantiate("GameCanvas");
    if (canvas == nullptr)
        return nullptr;
    GameScript& game = canvas->addBehaviour<GameScript>(services, *canvas);
    game.setUpPiecesAndSides();
    game.setUpScreenForSide();
    game.setIsp1();
    game.canMoveAPiece1 = true;
    setTextWithShadow(canvas->findDescendant("MyTurnText"),
                      canvas->findDescendant("MyTurnTextShadow"), "Your Turn");
    if (ScreenObject* turn = canvas->findDescendant("MyTurnText"); turn != nullptr && turn->label)
        turn->label->color = Color{255, 235, 4, 255};
    setTextWithShadow(canvas->findDescendant("TimerText"),
                      canvas->findDescendant("TimerTextShadow"), "90");

    // Interim demo behaviour, until the turn hand-over lands: Done gives the move back to
    // this player instead of passing the turn to the opponent.
    if (ScreenObject* done = game.FinishRoundButton; done != nullptr && done->button) {
        GameScript* g = &game;
        done->button->onClick([g, done] {
            done->setActive(false);
            if (ScreenObject* reminder = g->DoneReminderAnim;
                reminder != nullptr && reminder->animator) {
                reminder->animator->play("Idle");
                reminder->localScale = {0.0f, 0.0f, 0.0f};
            }
            g->canMoveAPiece1 = true;
        });
    }
    return &game;
}

ScreenObject* showScreenPreview(Services services, const std::string& screen) {
    if (screen == "login") {
        ScreenObject* login =
            services.scene.instantiate("LoginCanvas", nullptr, std::string("LoginCanvas"));
        if (login == nullptr)
            return nullptr;
        if (ScreenObject* o = login->findDescendant("RegisterObject"))
            o->setActive(false);
        if (ScreenObject* o = login->findDescendant("LoginObject"))
            o->setActive(true);
        if (ScreenObject* o = login->findDescendant("LoggingInPanel"))
            o->setActive(false);
        setTextWithShadow(login->findDescendant("SwitchButtonText"), nullptr, "Register");
        return login;
    }
    if (screen == "menu") {
        ScreenObject* menu =
            services.scene.instantiate("MenuCanvas", nullptr, std::string("MenuCanvas"));
        if (menu == nullptr)
            return nullptr;
        setTextWithShadow(menu->findDescendant("NameText"), menu->findDescendant("NameTextShadow"),
                          "Hello Player!");
        setTextWithShadow(menu->findDescendant("CoinsText"),
                          menu->findDescendant("CoinsTextShadow"), "Coins: 1200 (Amateur)");
        return menu;
    }
    return nullptr;
}
