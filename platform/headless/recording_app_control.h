#pragma once
// App control that only remembers what was asked, for tests and the headless backend.

#include "platform/app_control.h"

namespace kl {

class RecordingAppControl final : public AppControl {
  public:
    void quit() override { quitRequested = true; }
    void setKeepDisplayAwake(bool awake) override { keepAwake = awake; }
    void setRunInBackground(bool run) override { runInBackground = run; }

    bool quitRequested = false;
    bool keepAwake = false;
    bool runInBackground = false;
};

}  // namespace kl
