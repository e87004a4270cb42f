#pragma once
// What a controller may ask of the app itself.

class AppControl {
  public:
    virtual ~AppControl() = default;
    virtual void quit() = 0;
    virtual void setKeepDisplayAwake(bool awake) = 0;
    virtual void setRunInBackground(bool run) = 0;
};

class RecordingAppControl final : public AppControl {
  public:
    void quit() override { quitRequested = true; }
    void setKeepDisplayAwake(bool awake) override { keepAwake = awake; }
    void setRunInBackground(bool run) override { runInBackground = run; }

    bool quitRequested = false;
    bool keepAwake = false;
    bool runInBackground = false;
};
