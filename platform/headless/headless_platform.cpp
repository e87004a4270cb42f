/*
 * Wires the in-memory services to one frame loop that moves only when told to. Time passes through
 * advance, which runs the loop up to a target on the virtual clock; a click goes to the scene
 * first and then settles, so work already due has run before the caller looks at the result.
 */
#include "platform/headless/headless_platform.h"

#include "platform/headless/memory_settings.h"

namespace kl {

HeadlessPlatform::HeadlessPlatform(const std::string& templatesDirectory, double fixedStep,
                                   std::unique_ptr<Settings> settingsStore, bool workOnAThread)
    : stepper(fixedStep),
      templates(templatesDirectory),
      scene(templates, audio),
      settings(settingsStore ? std::move(settingsStore) : std::make_unique<MemorySettings>()),
      loop(scheduler, stepper, queue, scene),
      worker(queue, workOnAThread) {}

Services HeadlessPlatform::services() {
    return Services{scene, scheduler, stepper, queue,   clock,   *settings, collator,
                    audio, log,       app,     display, notices, clipboard, worker};
}

void HeadlessPlatform::advance(double seconds) {
    // A negative or NaN step fails the comparison and counts as zero, so the target never lies
    // behind the scheduler's time.
    loop.advanceTo(scheduler.now() + (seconds > 0 ? seconds : 0.0), &clock);
}

bool HeadlessPlatform::click(ScreenObject& object) {
    // Kept before settling, which may remove the object.
    const bool clicked = scene.click(object);
    settle();
    return clicked;
}

bool HeadlessPlatform::clickAt(Vec2 canvasPoint) {
    const bool clicked = scene.clickAt(canvasPoint);
    settle();
    return clicked;
}

}  // namespace kl
