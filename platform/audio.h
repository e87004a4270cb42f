#pragma once
// Sound output. Sound sources name a clip; the backend knows how to play it.

#include <string>
#include <vector>

class Audio {
  public:
    virtual ~Audio() = default;
    virtual void playSound(const std::string& clip, float volume) = 0;
    // Starts (or keeps) the looping music; volume 0 silences it.
    virtual void setMusicVolume(float volume) = 0;
};

// Remembers what was played, for tests and the headless backend.
class RecordingAudio final : public Audio {
  public:
    void playSound(const std::string& clip, float /*volume*/) override { played.push_back(clip); }
    void setMusicVolume(float volume) override { musicVolume = volume; }

    std::vector<std::string> played;
    float musicVolume = -1.0f;  // -1 until set
};
