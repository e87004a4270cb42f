#pragma once

namespace kl {
// What a controller may ask of the app itself.

class AppControl {
  public:
    virtual ~AppControl() = default;
    virtual void quit() = 0;
    virtual void setKeepDisplayAwake(bool awake) = 0;
    virtual void setRunInBackground(bool run) = 0;
};

}  // namespace kl
