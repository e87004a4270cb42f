#include "app/headless_device.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "app/app_session.h"
#include "app/device_driver.h"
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

// The device's log goes to standard error, trace lines included when asked for.
class StandardErrorLog final : public Log {
  public:
    void write(const std::string& line) override { std::fprintf(stderr, "%s\n", line.c_str()); }
};

}  // namespace

int runHeadlessDevice(const AppConfig& config, const std::string& templatesDirectory,
                      std::unique_ptr<Settings> settings, const std::string& profile,
                      const std::string& gamesDirectory) {
    // Without --match-with the device starts on the login screen: it registers, logs in, or
    // (with neither password) waits for the remembered login.
    DeviceOptions options = config.device;
    HeadlessPlatform platform(templatesDirectory, 0.02, std::move(settings), true);
    Wake wake;
    platform.queue.setWakeUp([&wake] { wake.notify(); });
    if (!platform.collator.ok()) {
        std::fprintf(stderr, "knightline: unknown collation locale\n");
        return 2;
    }
    options.user = options.user.value_or(profile);
    std::string summary;
    {
        NoAds ads;
        StandardErrorLog log;
        const Services services{platform.scene,     platform.scheduler, platform.stepper,
                                platform.queue,     platform.clock,     *platform.settings,
                                platform.collator,  platform.audio,     log,
                                platform.app,       platform.display,   platform.notices,
                                platform.clipboard, platform.worker};
        AppSession session(services, config, ads);
        session.keepGamesIn(gamesDirectory);
        DeviceDriver driver(platform.scene, platform.clock, session, options, true);
        if (!driver.openFirstScreen(false)) {
            std::fprintf(stderr, "knightline: cannot build the first screen: %s\n",
                         platform.templates.lastError().c_str());
            return 1;
        }
        const auto started = std::chrono::steady_clock::now();
        auto realSeconds = [&started] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - started)
                .count();
        };
        while (!driver.finished()) {
            const double real = realSeconds();
            if (real > options.timeout) {
                break;
            }
            platform.loop.advanceTo(real * options.speed, &platform.clock);
            driver.update();
            const double gameWait = platform.loop.nextEventTime() - platform.clock.now();
            wake.waitFor(std::clamp(gameWait, 0.0, kLongestSleep) / options.speed);
        }
        summary = driver.summary();
    }
    std::printf("%s\n", summary.c_str());
    std::fflush(stdout);
    return 0;
}

}  // namespace kl
