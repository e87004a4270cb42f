#pragma once
// Sound that is only remembered: what was played and the music volume, for tests and the
// headless backend.

#include <string>
#include <vector>

#include "platform/audio.h"

namespace kl {

class RecordingAudio final : public Audio {
  public:
    void playSound(const std::string& clip, float /*volume*/) override { played.push_back(clip); }
    void setMusicVolume(float volume) override { musicVolume = volume; }

    std::vector<std::string> played;
    float musicVolume = -1.0f;  // -1 until set
};

}  // namespace kl
