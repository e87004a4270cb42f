#pragma once
// What a controller reaches of the platform. A backend (headless or SDL) owns the pieces
// and hands this bundle to the controllers it creates.

#include "platform/app_control.h"
#include "platform/audio.h"
#include "platform/clipboard.h"
#include "platform/clock.h"
#include "platform/collation.h"
#include "platform/display.h"
#include "platform/log.h"
#include "platform/main_queue.h"
#include "platform/notices.h"
#include "platform/scene.h"
#include "platform/scheduler.h"
#include "platform/settings.h"
#include "platform/timers.h"

namespace kl {

class BackgroundWorker;
class HttpClient;

struct Services {
    Scene& scene;
    Scheduler& scheduler;
    FixedStepper& stepper;
    MainQueue& queue;
    const Clock& clock;
    Settings& settings;
    const Collator& collator;
    Audio& audio;
    Log& log;
    AppControl& app;
    Display& display;
    Notices& notices;
    Clipboard& clipboard;
    // Slow pure work off the main thread (at once where time is virtual).
    BackgroundWorker& worker;
};

}  // namespace kl
