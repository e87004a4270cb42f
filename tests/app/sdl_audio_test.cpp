#include <gtest/gtest.h>

#include <SDL_mixer.h>

#include <cmath>
#include <cstdlib>

#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sound_synth.h"

using namespace kl;

namespace {

float peak(const std::vector<float>& s) {
    float m = 0;
    for (float v : s) {
        m = std::max(m, std::abs(v));
    }
    return m;
}

TEST(SoundSynth, ClipsAreShortAudibleAndTheMusicLoopHasNoSeam) {
    constexpr int kRate = 44100;
    const auto click = sound_synth::click(kRate);
    const auto move = sound_synth::move(kRate);
    EXPECT_LT(click.size(), static_cast<std::size_t>(kRate / 10));
    EXPECT_LT(move.size(), static_cast<std::size_t>(kRate / 2));
    for (const auto* clip : {&click, &move}) {
        EXPECT_GT(peak(*clip), 0.3f);
        EXPECT_LE(peak(*clip), 1.0f);
        EXPECT_LT(std::abs(clip->back()), 0.01f) << "a clip dies away before it ends";
    }

    const auto music = sound_synth::musicLoop(kRate);
    EXPECT_EQ(music.size(), static_cast<std::size_t>(8 * kRate));
    EXPECT_GT(peak(music), 0.2f);
    EXPECT_LE(peak(music), 1.0f);
    // Looping joins the last sample to the first: the step there is no larger than the
    // largest step anywhere inside.
    float largestStep = 0;
    for (std::size_t i = 1; i < music.size(); ++i) {
        largestStep = std::max(largestStep, std::abs(music[i] - music[i - 1]));
    }
    EXPECT_LE(std::abs(music.front() - music.back()), largestStep);
}

TEST(SdlAudio, WithoutADeviceEverythingIsSilentAndNothingFails) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    SdlAudio audio;
    EXPECT_FALSE(audio.open());
    audio.playSound("click", 1.0f);
    audio.setMusicVolume(0.1f);
    EXPECT_FALSE(audio.isOpen());
    unsetenv("SDL_AUDIODRIVER");
}

TEST(SdlAudio, MusicVolumeSetBeforeTheDeviceOpensIsAppliedOnOpening) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SdlAudio audio;
    audio.setMusicVolume(0.1f);
    ASSERT_TRUE(audio.open()) << Mix_GetError();
    EXPECT_EQ(Mix_Volume(0, -1), 13);  // 0.1 of the mixer's 128
    EXPECT_EQ(Mix_Playing(0), 1);
    audio.setMusicVolume(0.0f);
    EXPECT_EQ(Mix_Volume(0, -1), 0);
    audio.playSound("move", 1.0f);
    audio.playSound("no such clip", 1.0f);
    EXPECT_GE(Mix_Playing(-1), 2);
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
