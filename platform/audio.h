#pragma once
// Sound output. Sound sources name a clip; the backend knows how to play it.

#include <array>
#include <string>
#include <string_view>

namespace kl {

// The sounds of a match that tell its moments apart by ear.
enum class GameSound { Move, Capture, Check, MatchEnd };

// The clip each game sound plays (the backend has one of each name).
constexpr std::string_view clipName(GameSound sound) {
    switch (sound) {
        case GameSound::Move:
            return "move";
        case GameSound::Capture:
            return "capture";
        case GameSound::Check:
            return "check";
        case GameSound::MatchEnd:
            return "match-end";
    }
    return "move";
}

inline constexpr std::array<GameSound, 4> kGameSounds = {GameSound::Move, GameSound::Capture,
                                                         GameSound::Check, GameSound::MatchEnd};

class Audio {
  public:
    virtual ~Audio() = default;
    virtual void playSound(const std::string& clip, float volume) = 0;
    // Starts (or keeps) the looping music; volume 0 silences it.
    virtual void setMusicVolume(float volume) = 0;

    // One of the match's sounds, by its clip name.
    void play(GameSound sound, float volume = 1.0f) {
        playSound(std::string(clipName(sound)), volume);
    }
};

}  // namespace kl
