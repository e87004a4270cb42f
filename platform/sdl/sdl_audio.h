#pragma once
// Sound through SDL_mixer: the "click", "notice" and "tick" clips, one clip for each
// `GameSound` (under its `clipName`) and the looping music, all made by sound_synth. The device
// opens on `open()` (after the first frame, so start-up does not wait for it); before that, and
// when no device can be opened, the app is silent and nothing fails. Music volume set before
// opening is applied once the device is open.

#include <future>
#include <map>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/sdl/sdl_handles.h"

namespace kl {

class SdlAudio final : public Audio {
  public:
    SdlAudio() = default;
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    // Opens the default output device. False (and silence) when there is none.
    bool open();
    bool isOpen() const { return open_; }

    void playSound(const std::string& clip, float volume) override;
    void setMusicVolume(float volume) override;
    // The device is open and has a clip of that name.
    bool hasClip(const std::string& clip) const { return clips_.contains(clip); }
    float musicVolume() const { return musicVolume_; }

  private:
    struct Clip {
        std::vector<Sint16> samples;  // interleaved stereo
        ChunkPtr chunk;
    };
    void addClip(const std::string& name, const std::vector<float>& mono);
    void applyMusic();

    bool open_ = false;
    bool initialisedAudio_ = false;
    int sampleRate_ = 44100;
    std::map<std::string, Clip> clips_;
    std::future<std::vector<float>> musicSamples_;
    float musicVolume_ = -1.0f;  // not set yet
    bool musicPlaying_ = false;
    static constexpr int kMusicChannel = 0;
};

}  // namespace kl
