#include "app/headless_device.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/app_session.h"
#include "app/bot.h"
#include "match/game_script.h"
#include "platform/headless/headless_platform.h"

namespace {

// The longest the device sleeps between looks at its queue: answers from the network
// arrive on another thread and are picked up at the next look.
constexpr double kLongestSleep = 0.005;

}  // namespace

int runHeadlessDevice(const AppConfig& config, const std::string& templatesDirectory,
                      std::unique_ptr<Settings> settings, const std::string& profile) {
    const DeviceOptions& options = config.device;
    if (!options.matchWith) {
        std::fprintf(stderr, "knightline: --headless needs --match-with ENEMY\n");
        return 2;
    }
    HeadlessPlatform platform(templatesDirectory, 0.02, std::move(settings));
    if (!platform.collator.ok()) {
        std::fprintf(stderr, "knightline: unknown collation locale\n");
        return 2;
    }
    const std::string user = options.user.value_or(profile);
    Bot bot(platform.scene, platform.clock, options, static_cast<unsigned>(std::hash<std::string>{}(user)));
    {
        AppSession session(platform.services(), config);
        // Leaving a match ends the device: there is no menu to go back to yet.
        session.onBackToMenu = [] {};
        GameScript* game = session.openDeveloperMatch(user, *options.matchWith, options.friendly,
                                                      options.coins);
        if (game == nullptr) {
            std::fprintf(stderr, "knightline: cannot build the match screen: %s\n",
                         platform.templates.lastError().c_str());
            return 1;
        }
        bot.follow(game);

        const auto started = std::chrono::steady_clock::now();
        auto realSeconds = [&started] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                .count();
        };
        while (bot.next() == Bot::Next::Play) {
            const double real = realSeconds();
            if (real > options.timeout) {
                break;
            }
            platform.loop.advanceTo(real * options.speed, &platform.clock);
            bot.update();
            const double gameWait = platform.loop.nextEventTime() - platform.clock.now();
            const double wait = std::clamp(gameWait / options.speed, 0.0, kLongestSleep);
            std::this_thread::sleep_for(std::chrono::duration<double>(wait));
        }
    }
    std::printf("%s\n", bot.summary(user).c_str());
    std::fflush(stdout);
    return 0;
}
