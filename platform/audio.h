#pragma once
// Sound output. Sound sources name a clip; the backend knows how to play it.

#include <string>

namespace kl {

class Audio {
  public:
    virtual ~Audio() = default;
    virtual void playSound(const std::string& clip, float volume) = 0;
    // Starts (or keeps) the looping music; volume 0 silences it.
    virtual void setMusicVolume(float volume) = 0;
};

}  // namespace kl
