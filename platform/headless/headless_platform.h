#pragma once
// The platform without a window: a virtual clock that tests advance, recorded sound, log,
// notices and app control, settings in memory (or a file), and clicks through the scene's own
// click path. Tests, bots and load runs use it.

#include <memory>
#include <string>

#include "platform/background_worker.h"
#include "platform/frame_loop.h"
#include "platform/headless/fixed_display.h"
#include "platform/headless/recording_app_control.h"
#include "platform/headless/recording_audio.h"
#include "platform/headless/recording_clipboard.h"
#include "platform/headless/recording_log.h"
#include "platform/headless/recording_notices.h"
#include "platform/services.h"
#include "platform/template_library.h"

namespace kl {

class HeadlessPlatform {
  public:
    // `workOnAThread`: slow work runs on a thread of its own, for a device that plays in
    // real time; otherwise (tests on the virtual clock) a job runs at once.
    explicit HeadlessPlatform(const std::string& templatesDirectory, double fixedStep = 0.02,
                              std::unique_ptr<Settings> settings = nullptr,
                              bool workOnAThread = false);

    Services services();

    // Moves the virtual clock forward, running everything that falls due on the way.
    void advance(double seconds);
    // Runs what is due now (queued answers, removals) without moving the clock.
    void settle() { advance(0.0); }

    // A click as a pointer would make it: on the object itself, or at a canvas point.
    bool click(ScreenObject& object);
    bool clickAt(Vec2 canvasPoint);

    VirtualClock clock;
    Scheduler scheduler;
    FixedStepper stepper;
    MainQueue queue;
    TemplateLibrary templates;
    RecordingAudio audio;
    Scene scene;
    std::unique_ptr<Settings> settings;
    IcuCollator collator;
    RecordingLog log;
    RecordingAppControl app;
    FixedDisplay display{1080, 1920};
    RecordingNotices notices;
    RecordingClipboard clipboard;
    FrameLoop loop;
    BackgroundWorker worker;  // ends first: it posts to the queue
};

}  // namespace kl
