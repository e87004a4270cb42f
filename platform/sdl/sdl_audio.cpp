#include "platform/sdl/sdl_audio.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "platform/sdl/sound_synth.h"

namespace kl {

SdlAudio::~SdlAudio() {
    if (open_) {
        Mix_HaltChannel(-1);
        clips_.clear();  // chunks before the device goes
        Mix_CloseAudio();
    }
    if (musicSamples_.valid()) {
        musicSamples_.wait();
    }
    if (initialisedAudio_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

namespace {
// alsa-lib writes its own complaints to standard error when a machine has no sound card;
// a machine without sound is normal here (silence), so those lines are kept off the
// terminal while the device is looked for.
class QuietStderr {
  public:
    QuietStderr() : saved_(::dup(STDERR_FILENO)) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) {
            ::dup2(null, STDERR_FILENO);
        }
        if (null >= 0) {
            ::close(null);
        }
    }
    ~QuietStderr() {
        if (saved_ < 0) {
            return;
        }
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_;
};
}  // namespace

bool SdlAudio::open() {
    if (open_) {
        return true;
    }
    {
        const QuietStderr quiet;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            return false;
        }
        initialisedAudio_ = true;
        // The exact format is required (no changes allowed): SDL converts for the device,
        // and the clips are made in this one format.
        if (Mix_OpenAudioDevice(sampleRate_, AUDIO_S16SYS, 2, 1024, nullptr, 0) != 0) {
            return false;
        }
    }
    open_ = true;
    Mix_AllocateChannels(8);
    Mix_ReserveChannels(1);  // channel 0 carries the music
    const int rate = sampleRate_;
    musicSamples_ = std::async(std::launch::async, [rate] { return sound_synth::musicLoop(rate); });
    addClip("click", sound_synth::click(sampleRate_));
    addClip(std::string(clipName(GameSound::Move)), sound_synth::move(sampleRate_));
    addClip(std::string(clipName(GameSound::Capture)), sound_synth::capture(sampleRate_));
    addClip(std::string(clipName(GameSound::Check)), sound_synth::check(sampleRate_));
    addClip(std::string(clipName(GameSound::MatchEnd)), sound_synth::matchEnd(sampleRate_));
    addClip("notice", sound_synth::notice(sampleRate_));
    addClip("tick", sound_synth::tick(sampleRate_));
    applyMusic();
    return true;
}

void SdlAudio::addClip(const std::string& name, const std::vector<float>& mono) {
    Clip clip;
    clip.samples.reserve(mono.size() * 2);
    for (float s : mono) {
        const auto v = static_cast<Sint16>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
        clip.samples.push_back(v);
        clip.samples.push_back(v);
    }
    // The chunk refers to the samples, which the map entry keeps (a vector's buffer does
    // not move when the vector itself is moved).
    clip.chunk.reset(Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(clip.samples.data()),
                                       static_cast<Uint32>(clip.samples.size() * sizeof(Sint16))));
    clips_[name] = std::move(clip);
}

void SdlAudio::playSound(const std::string& clip, float volume) {
    if (!open_) {
        return;
    }
    auto it = clips_.find(clip);
    if (it == clips_.end() || !it->second.chunk) {
        return;
    }
    const int channel = Mix_PlayChannel(-1, it->second.chunk.get(), 0);
    if (channel >= 0) {
        Mix_Volume(channel, static_cast<int>(std::lround(std::clamp(volume, 0.0f, 1.0f) * 128)));
    }
}

void SdlAudio::setMusicVolume(float volume) {
    musicVolume_ = std::clamp(volume, 0.0f, 1.0f);
    applyMusic();
}

void SdlAudio::applyMusic() {
    if (!open_ || musicVolume_ < 0.0f) {
        return;
    }
    if (!musicPlaying_ && musicVolume_ > 0.0f) {
        if (musicSamples_.valid()) {
            addClip("music", musicSamples_.get());
        }
        auto it = clips_.find("music");
        if (it != clips_.end() && it->second.chunk) {
            musicPlaying_ = Mix_PlayChannel(kMusicChannel, it->second.chunk.get(), -1) >= 0;
        }
    }
    Mix_Volume(kMusicChannel, static_cast<int>(std::lround(musicVolume_ * 128)));
}

}  // namespace kl
