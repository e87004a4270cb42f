#include "app/headless_device.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "app/app_session.h"
#include "app/bot.h"
#include "app/lobby_bot.h"
#include "match/game_script.h"
#include "platform/headless/headless_platform.h"

namespace kl {

namespace {

// The longest the device sleeps (in game seconds) when nothing is due: the bot looks at the
// screen at least this often.
constexpr double kLongestSleep = 0.1;

// Sleeps until a deadline or until an answer arrives from another thread.
class Wake {
  public:
    void notify() {
        {
            std::lock_guard lock(mutex_);
            posted_ = true;
        }
        signal_.notify_one();
    }
    void waitFor(double seconds) {
        std::unique_lock lock(mutex_);
        signal_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return posted_; });
        posted_ = false;
    }

  private:
    std::mutex mutex_;
    std::condition_variable signal_;
    bool posted_ = false;
};

}  // namespace

int runHeadlessDevice(const AppConfig& config, const std::string& templatesDirectory,
                      std::unique_ptr<Settings> settings, const std::string& profile) {
    DeviceOptions options = config.device;
    // Without --match-with the device starts on the login screen: it registers, logs in, or
    // (with neither password) waits for the remembered login.
    const bool throughLobby = !options.matchWith;
    HeadlessPlatform platform(templatesDirectory, 0.02, std::move(settings));
    Wake wake;
    platform.queue.setWakeUp([&wake] { wake.notify(); });
    if (!platform.collator.ok()) {
        std::fprintf(stderr, "knightline: unknown collation locale\n");
        return 2;
    }
    const std::string user = options.user.value_or(profile);
    options.user = user;
    Bot bot(platform.scene, platform.clock, options,
            static_cast<unsigned>(std::hash<std::string>{}(user)));
    {
        NoAds ads;
        AppSession session(platform.services(), config, ads);
        LobbyBot lobbyBot(platform.scene, platform.clock, session, options, bot);
        if (throughLobby) {
            if (session.start() == nullptr) {
                std::fprintf(stderr, "knightline: cannot build the login screen: %s\n",
                             platform.templates.lastError().c_str());
                return 1;
            }
        } else {
            // The developer entry: leaving a match ends the device.
            session.onBackToMenu = [] {};
            GameScript* game = session.openDeveloperMatch(user, *options.matchWith,
                                                          options.friendly, options.coins);
            if (game == nullptr) {
                std::fprintf(stderr, "knightline: cannot build the match screen: %s\n",
                             platform.templates.lastError().c_str());
                return 1;
            }
            bot.follow(game);
        }
        auto playing = [&] {
            return throughLobby ? !lobbyBot.ended() && bot.next() != Bot::Next::Vanish
                                : bot.next() == Bot::Next::Play;
        };

        const auto started = std::chrono::steady_clock::now();
        auto realSeconds = [&started] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                .count();
        };
        while (playing()) {
            const double real = realSeconds();
            if (real > options.timeout) {
                break;
            }
            platform.loop.advanceTo(real * options.speed, &platform.clock);
            if (throughLobby) {
                lobbyBot.update();
            } else {
                bot.update();
            }
            const double gameWait = platform.loop.nextEventTime() - platform.clock.now();
            wake.waitFor(std::clamp(gameWait, 0.0, kLongestSleep) / options.speed);
        }
    }
    std::printf("%s\n", bot.summary(user).c_str());
    std::fflush(stdout);
    return 0;
}

}  // namespace kl
