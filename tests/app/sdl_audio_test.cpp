/*
 * Checks the generated sounds as plain sample arrays, without a device, and then the player that
 * feeds them to SDL_mixer. The array tests measure loudness, length, the fade at the end and how
 * much two clips resemble each other. The player tests choose the audio driver through the
 * SDL_AUDIODRIVER variable, which must be set before open() and belongs to the whole process, so
 * each test unsets it at its end.
 */
#include <gtest/gtest.h>

#include <SDL_mixer.h>

#include <cmath>
#include <cstdlib>

#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/sound_synth.h"

using namespace kl;

namespace {

// Takes the sign away first, so a negative swing counts as much as a positive one. An empty clip
// gives 0 and fails the audibility checks.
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

// How alike two clips sound, from -1 to 1: their correlation over the shorter length.
double likeness(const std::vector<float>& a, const std::vector<float>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += a[i] * b[i];
        aa += a[i] * a[i];
        bb += b[i] * b[i];
    }
    // Dividing by both energies cancels loudness: {1, 2} and {0.5, 1} give 2.5 / sqrt(5 * 1.25) =
    // 1. A silent stretch gives 0 / 0, which is NaN and fails the comparison in the test.
    return ab / std::sqrt(aa * bb);
}

TEST(SoundSynth, TheMatchSoundsAreAudibleAndEachSoundsUnlikeTheOthers) {
    constexpr int kRate = 44100;
    const std::vector<std::vector<float>> clips = {
        sound_synth::move(kRate), sound_synth::capture(kRate), sound_synth::check(kRate),
        sound_synth::matchEnd(kRate)};
    for (std::size_t i = 0; i < clips.size(); ++i) {
        EXPECT_GT(peak(clips[i]), 0.3f) << i;
        EXPECT_LE(peak(clips[i]), 1.0f) << i;
        EXPECT_LT(clips[i].size(), static_cast<std::size_t>(kRate * 3 / 2)) << i;
        EXPECT_LT(std::abs(clips[i].back()), 0.01f) << i << " dies away before it ends";
        // Starting at i + 1 compares each pair once and never a clip with itself, which would
        // score 1.
        for (std::size_t j = i + 1; j < clips.size(); ++j) {
            EXPECT_LT(likeness(clips[i], clips[j]), 0.8) << i << " and " << j;
        }
    }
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
    // Passing -1 reads the volume without changing it. 0.1 * 128 is 12.8, so 13 also shows that
    // the value is rounded and not cut off.
    EXPECT_EQ(Mix_Volume(0, -1), 13);  // 0.1 of the mixer's 128
    EXPECT_EQ(Mix_Playing(0), 1);
    audio.setMusicVolume(0.0f);
    EXPECT_EQ(Mix_Volume(0, -1), 0);
    for (GameSound sound : kGameSounds) {
        EXPECT_TRUE(audio.hasClip(std::string(clipName(sound)))) << clipName(sound);
    }
    audio.play(GameSound::Capture);
    audio.playSound("no such clip", 1.0f);
    // Counts all channels: the music, still playing at volume 0, and the capture sound. The
    // unknown clip name is simply ignored.
    EXPECT_GE(Mix_Playing(-1), 2);
    unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
