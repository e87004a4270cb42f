// knightline: the game app. Opens a window (or draws one screen offscreen to a PNG), on a
// profile of its own, and runs the screens until the player quits.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/ad_screenshot.h"
#include "app/app_config.h"
#include "app/app_paths.h"
#include "app/app_session.h"
#include "app/device_driver.h"
#include "app/headless_device.h"
#include "app/profile_lock.h"
#include "app/quit_confirmation.h"
#include "app/screens.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/settings.h"
#include "presentation/scale_camera.h"
#include "screens/login/login_controller.h"
#include "screens/menu/main_menu.h"

using namespace kl;

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "knightline: %s\n", message.c_str());
    return 1;
}

int usageError(const std::string& message) {
    std::fprintf(stderr, "knightline: %s\nRun with --help for the options.\n", message.c_str());
    return kUsageErrorExit;
}

// The quit steps of a match end with a write two seconds later: the window goes at once,
// the process stays that long (and a little more, for the write to leave).
// Closing the window on the main menu is its Quit: the account is written offline and not
// looking before the app ends.
void finishQuitting(SdlPlatform& platform, AppSession& session) {
    const bool inMatch = matchOpen(platform.scene);
    MainMenu* menu = session.menu();
    const bool onMenu = !inMatch && menu != nullptr && menu->canvas().activeInHierarchy();
    if (onMenu) {
        menu->quitApp();
    }
    if (!inMatch && !onMenu) {
        return;
    }
    // A closed app is not online: the quit steps' account write says so.
    session.state().isOnline = false;
    platform.hideWindow();
    const double until = platform.clock().now() + 2.5;
    while (platform.clock().now() < until) {
        platform.advance(0.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

int screenshot(const AppConfig& config, const std::string& assets) {
    SdlOptions options;
    options.templatesDirectory = assets + "/templates";
    options.adsDirectory = assets + "/ads";
    options.offscreen = true;
    options.virtualTime = true;
    options.width = config.width;
    options.height = config.height;
    options.collationLocale = config.collationLocale;
    auto made = SdlPlatform::create(std::move(options));
    if (!made) {
        return fail(made.error());
    }
    std::unique_ptr<SdlPlatform> platform = std::move(*made);
    addMainCamera(platform->services(), AdsSetup{&platform->ads, config.adUnits, config.adPacing});
    std::shared_ptr<void> keep;
    const std::string screen = config.screen.empty() ? "match" : config.screen;
    if (showScreenPreview(platform->services(), screen, keep) == nullptr) {
        return fail("cannot build the " + screen + " screen: " + platform->templates.lastError());
    }
    if (!config.showAd.empty()) {
        if (auto shown = showAdForScreenshot(*platform, *findAdMob(platform->scene), config.showAd);
            !shown) {
            return fail(shown.error());
        }
        if (config.showAd != "banner") {
            // A full-screen ad comes only after the quiet that follows its asking.
            platform->advance(config.adPacing.quietAfterActivity);
        }
    }
    // Let pop-ups and pulses reach their resting state.
    platform->advance(2.0);
    platform->render();
    if (!platform->savePng(*config.screenshot)) {
        return fail("cannot write " + *config.screenshot);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    auto loaded = loadConfig(argc, argv, app_paths::defaultConfigFile());
    if (!loaded) {
        return usageError(loaded.error());
    }
    const AppConfig config = std::move(*loaded);
    if (config.help) {
        std::fputs(config.help->c_str(), stdout);
        return 0;
    }
    for (const std::string& warning : config.warnings) {
        std::fprintf(stderr, "knightline: warning: %s\n", warning.c_str());
    }
    if (config.printStoreUrl) {
        std::printf("%s\n", config.storeUrl.c_str());
        return 0;
    }
    const std::string assets = app_paths::assetsDirectory(KL_ASSETS_DIR);
    if (assets.empty()) {
        return fail("cannot find the assets folder (set KNIGHTLINE_ASSETS)");
    }
    if (config.screenshot) {
        return screenshot(config, assets);
    }

    const std::string profiles = app_paths::dataDirectory() + "/profiles";
    std::optional<ProfileLock> lock = config.profile
                                          ? ProfileLock::tryLock(profiles, *config.profile)
                                          : ProfileLock::lockFirstFree(profiles);
    if (!lock) {
        return fail(config.profile ? "profile " + *config.profile + " is in use by another window"
                                   : "no free profile under " + profiles);
    }
    if (config.device.headless) {
        return runHeadlessDevice(config, assets + "/templates",
                                 std::make_unique<FileSettings>(lock->settingsFile()), lock->name(),
                                 lock->directory() + "/games");
    }

    SdlOptions options;
    options.templatesDirectory = assets + "/templates";
    options.adsDirectory = assets + "/ads";
    options.width = config.width;
    options.height = config.height;
    options.title = "Knightline - " + lock->name();
    options.settings = std::make_unique<FileSettings>(lock->settingsFile());
    options.collationLocale = config.collationLocale;
    auto made = SdlPlatform::create(std::move(options));
    if (!made) {
        return fail(made.error());
    }
    std::unique_ptr<SdlPlatform> platform = std::move(*made);
    if (!platform->collator.ok()) {
        return fail("unknown collation locale " + config.collationLocale);
    }

    addMainCamera(platform->services(), AdsSetup{&platform->ads, config.adUnits, config.adPacing});
    AdMob* adMob = findAdMob(platform->scene);
    if (adMob != nullptr) {
        adMob->watchPresses(platform->pointer);  // no full-screen ad right after a press
    }
    AdController* ads = adMob;
    NoAds noAds;
    AppSession session(platform->services(), config, ads != nullptr ? *ads : noAds);
    session.keepGamesIn(lock->directory() + "/games");
    std::shared_ptr<void> keep;
    DeviceOptions device = config.device;
    device.user = device.user.value_or(lock->name());
    // A window plays by itself when given a bot (two windows on one virtual display, say).
    const bool playedByBot = device.bot || device.registerPassword || device.password;
    DeviceDriver driver(platform->scene, platform->clock(), session, device, playedByBot);
    if (playedByBot) {
        platform->scheduler.every(0.0, 0.05, [&driver, p = platform.get()] {
            driver.update();
            if (driver.finished()) {
                p->app.quit();
            }
        });
    }
    // Leaving the developer entry's match starts the next one with the same player.
    const bool built = config.screen.empty() ? driver.openFirstScreen(true)
                                             : showScreenPreview(platform->services(),
                                                                 config.screen, keep) != nullptr;
    if (!built) {
        return fail("cannot build the " + (config.screen.empty() ? "first" : config.screen) +
                    " screen: " + platform->templates.lastError());
    }
    // A desktop window can be resized at any time; each new size is fitted like a new display.
    SdlPlatform* p = platform.get();
    platform->onResize = [p] {
        p->display.setViewport(ScaleCamera::fit(p->display.width(), p->display.height()));
    };
    platform->onFirstFrame = [p, started] {
        if (std::getenv("KNIGHTLINE_REPORT_STARTUP") != nullptr) {
            const double ms = std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now() - started)
                                  .count();
            std::fprintf(stderr, "first frame after %.1f ms (%s renderer)\n", ms,
                         p->rendererName().c_str());
        }
        // Sound starts after the first frame, so a slow audio device never delays the window.
        p->audio.open();
        applyMusicSetting(p->services());
    };
    QuitConfirmation quitConfirmation(p->services(), [p] { return matchUndecided(p->scene); });
    platform->onCloseRequest = [&quitConfirmation] { return quitConfirmation.closeRequested(); };
    platform->run();
    finishQuitting(*platform, session);
    if (playedByBot) {
        std::printf("%s\n", driver.summary().c_str());
    }
    return 0;
}
