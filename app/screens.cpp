#include "app/screens.h"

#include <memory>

#include "lobby/connecting.h"
#include "lobby/settings_keys.h"
#include "match/game_script.h"
#include "match/in_process_record_store.h"
#include "match/match_screen.h"
#include "presentation/scale_camera.h"

ScreenObject& addMainCamera(Services services) {
    ScreenObject& camera = services.scene.addRoot(std::make_unique<ScreenObject>("MainCamera"));
    camera.addBehaviour<ScaleCamera>(services.display);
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

ScreenObject* showScreenPreview(Services services, const std::string& screen,
                                std::shared_ptr<void>& keep) {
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
    if (screen == "match") {
        GameScript* game = showMatchPreview(services, keep);
        return game != nullptr ? &game->canvas() : nullptr;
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
