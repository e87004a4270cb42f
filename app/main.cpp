// knightline: the game app. Opens a window (or draws one screen offscreen to a PNG), on a
// profile of its own, and runs the screens until the player quits.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/ad_screenshot.h"
#include "app/app_config.h"
#include "app/app_paths.h"
#include "app/profile_lock.h"
#include "app/screens.h"
#include "platform/sdl/sdl_platform.h"
#include "platform/settings.h"
#include "presentation/scale_camera.h"

namespace {

int fail(const std::string& message) {
    std::fprintf(stderr, "knightline: %s\n", message.c_str());
    return 1;
}

bool buildScreen(SdlPlatform& platform, const std::string& screen, const AdUnitIds& ads) {
    addMainCamera(platform.services(), AdsSetup{&platform.ads, ads});
    if (screen == "match")
        return startInterimMatch(platform.services()) != nullptr;
    return showScreenPreview(platform.services(), screen) != nullptr;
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
    std::string error;
    auto platform = SdlPlatform::create(std::move(options), error);
    if (!platform)
        return fail(error);
    if (!buildScreen(*platform, config.screen, config.adUnits))
        return fail("cannot build the " + config.screen +
                    " screen: " + platform->templates.lastError());
    if (!config.showAd.empty()) {
        if (auto shown = showAdForScreenshot(*platform, *findAdMob(platform->scene), config.showAd);
            !shown)
            return fail(shown.error());
    }
    // Let pop-ups and pulses reach their resting state.
    platform->advance(2.0);
    platform->render();
    if (!platform->savePng(*config.screenshot))
        return fail("cannot write " + *config.screenshot);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const auto started = std::chrono::steady_clock::now();
    AppConfig config;
    const ConfigResult loaded = loadConfig(argc, argv, config, app_paths::defaultConfigFile());
    if (!loaded.run) {
        std::fputs(loaded.message.c_str(), loaded.exitCode == 0 ? stdout : stderr);
        return loaded.exitCode;
    }
    if (config.printStoreUrl) {
        std::printf("%s\n", config.storeUrl.c_str());
        return 0;
    }
    const std::string assets = app_paths::assetsDirectory(KL_ASSETS_DIR);
    if (assets.empty())
        return fail("cannot find the assets folder (set KNIGHTLINE_ASSETS)");
    if (config.screenshot)
        return screenshot(config, assets);

    const std::string profiles = app_paths::dataDirectory() + "/profiles";
    std::optional<ProfileLock> lock = config.profile
                                          ? ProfileLock::tryLock(profiles, *config.profile)
                                          : ProfileLock::lockFirstFree(profiles);
    if (!lock) {
        return fail(config.profile ? "profile " + *config.profile + " is in use by another window"
                                   : "no free profile under " + profiles);
    }

    SdlOptions options;
    options.templatesDirectory = assets + "/templates";
    options.adsDirectory = assets + "/ads";
    options.width = config.width;
    options.height = config.height;
    options.title = "Knightline - " + lock->name();
    options.settings = std::make_unique<FileSettings>(lock->settingsFile());
    options.collationLocale = config.collationLocale;
    std::string error;
    auto platform = SdlPlatform::create(std::move(options), error);
    if (!platform)
        return fail(error);
    if (!platform->collator.ok())
        return fail("unknown collation locale " + config.collationLocale);

    if (!buildScreen(*platform, "match", config.adUnits))
        return fail("cannot build the match screen: " + platform->templates.lastError());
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
    platform->run();
    return 0;
}
