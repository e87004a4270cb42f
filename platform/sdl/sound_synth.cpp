/*
 * Computes each sound as a vector of mono samples, adding decaying sine waves and, for the knocks
 * and the click, filtered or raw noise. Each function works out the time of a sample from its
 * index, shapes the waves with a short attack and an exponential decay, and ends in normalise,
 * whose peak sets how loud the sound is beside the others. check builds on the finished result of
 * move. No state outlives a call, so the same rate gives the same samples again.
 */
#include "platform/sdl/sound_synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace kl {

namespace sound_synth {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Twelve notes make an octave and note 69 is 440 Hz, so note 81 gives 880 and note 57 gives 220.
double midiToHz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// A small deterministic noise source, so every start sounds the same.
struct Noise {
    // Must not be zero: the shifts and xors would then return zero for ever.
    std::uint32_t state = 0x9E3779B9u;
    float next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Maps the 32-bit range onto -1 to 1; a state of 0x80000000 gives 0.
        return static_cast<float>(state) / 2147483648.0f - 1.0f;
    }
};

// Scales by the largest absolute value, so summed waves may exceed 1 before this. With a largest
// value of 1.5 and a peak of 0.45, each sample is multiplied by 0.3. Silent or empty input is left
// as it is, which avoids dividing by zero.
void normalise(std::vector<float>& samples, float peak) {
    float m = 0.0f;
    for (float s : samples) {
        m = std::max(m, std::abs(s));
    }
    if (m > 0.0f) {
        for (float& s : samples) {
            s *= peak / m;
        }
    }
}

// Sine by table lookup: the music needs millions of samples and must not delay start-up.
struct SineTable {
    // Must be a power of two, since the lookup wraps its index with kSize - 1.
    static constexpr int kSize = 4096;
    std::array<float, kSize> table{};
    SineTable() {
        for (int i = 0; i < kSize; ++i) {
            table[i] = static_cast<float>(std::sin(kTwoPi * i / kSize));
        }
    }
    // Takes cycles, not radians, and uses the entry at or below the position without
    // interpolating. For 2.25 cycles the fraction is 0.25, the index 1024 and the result 1. Taking
    // the floor keeps the fraction right for negative input too.
    float operator()(double cycles) const {
        const double frac = cycles - std::floor(cycles);
        return table[static_cast<int>(frac * kSize) & (kSize - 1)];
    }
};

}  // namespace

std::vector<float> click(int sampleRate) {
    // Whole milliseconds in integer arithmetic: 45 ms at 48000 Hz is 2160 samples.
    const int n = sampleRate * 45 / 1000;
    std::vector<float> out(static_cast<std::size_t>(n));
    Noise noise;
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // A rise over 1.5 ms from zero, so the sound does not begin with a jump.
        const double attack = std::min(1.0, t / 0.0015);
        // The decay is down to e^-5, under 1 percent, at the end of the 45 ms, so the cut there is
        // not heard. The second sine is an octave above the first.
        const double body = std::exp(-t / 0.009) *
                            (std::sin(kTwoPi * 1320.0 * t) + 0.35 * std::sin(kTwoPi * 2640.0 * t));
        const double tick = std::exp(-t / 0.0025) * noise.next() * 0.25;
        out[static_cast<std::size_t>(i)] = static_cast<float>(attack * (body + tick));
    }
    normalise(out, 0.45f);
    return out;
}

std::vector<float> tick(int sampleRate) {
    const int n = sampleRate * 30 / 1000;
    std::vector<float> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        const double attack = std::min(1.0, t / 0.001);
        // Like the click but lower and without noise; 30 ms is again five decay times.
        const double body = std::exp(-t / 0.006) *
                            (std::sin(kTwoPi * 880.0 * t) + 0.3 * std::sin(kTwoPi * 1760.0 * t));
        out[static_cast<std::size_t>(i)] = static_cast<float>(attack * body);
    }
    normalise(out, 0.25f);
    return out;
}

std::vector<float> move(int sampleRate) {
    const int n = sampleRate * 220 / 1000;
    std::vector<float> out(static_cast<std::size_t>(n));
    Noise noise;
    float low = 0.0f;
    double phase = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // A knock whose pitch falls a little, like wood set down on wood.
        const double f = 170.0 + 90.0 * std::exp(-t / 0.02);
        // The pitch changes with time, so the phase is summed sample by sample, in cycles. Using f
        // * t instead would bend the pitch by more than f says. Here f falls from 260 Hz towards
        // 170.
        phase += f / sampleRate;
        const double attack = std::min(1.0, t / 0.002);
        // The factors 2.01 and 3.97 lie just off whole multiples, which keeps the knock from
        // sounding like a clean musical note. The highest part has a second decay and dies away
        // first.
        const double body = std::exp(-t / 0.05) *
                            (std::sin(kTwoPi * phase) + 0.45 * std::sin(kTwoPi * 2.01 * phase) +
                             0.18 * std::sin(kTwoPi * 3.97 * phase) * std::exp(-t / 0.02));
        // Moves a quarter of the way to the new noise value each sample, which damps the fast
        // changes.
        low += 0.25f * (noise.next() - low);  // softened noise for the contact
        const double contact = std::exp(-t / 0.006) * low * 1.6;
        out[static_cast<std::size_t>(i)] = static_cast<float>(attack * (body + contact));
    }
    normalise(out, 0.6f);
    return out;
}

std::vector<float> capture(int sampleRate) {
    const int n = sampleRate * 260 / 1000;
    std::vector<float> out(static_cast<std::size_t>(n));
    Noise noise;
    float low = 0.0f;
    double phase = 0.0;
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // Lower and longer than a move, with a second, brighter contact 35 ms later: the
        // taking piece lands, then the taken one knocks against it.
        const double f = 130.0 + 110.0 * std::exp(-t / 0.025);
        phase += f / sampleRate;
        const double attack = std::min(1.0, t / 0.0015);
        const double body = std::exp(-t / 0.07) *
                            (std::sin(kTwoPi * phase) + 0.6 * std::sin(kTwoPi * 2.37 * phase));
        // A larger step than in move lets more of the high frequencies through.
        low += 0.45f * (noise.next() - low);
        const double first = std::exp(-t / 0.008) * low * 2.0;
        const double u = t - 0.035;
        // Silent until 35 ms, sample 1680 at 48000 Hz. It is added outside the attack factor, so
        // it sets in at once, with the running noise already in it.
        const double clack =
            u < 0.0 ? 0.0
                    : std::exp(-u / 0.012) * (std::sin(kTwoPi * 1850.0 * u) + 0.5 * low) * 0.8;
        out[static_cast<std::size_t>(i)] = static_cast<float>(attack * (body + first) + clack);
    }
    normalise(out, 0.7f);
    return out;
}

std::vector<float> check(int sampleRate) {
    const int n = sampleRate * 420 / 1000;
    const std::vector<float> knock = move(sampleRate);
    std::vector<float> out(static_cast<std::size_t>(n), 0.0f);
    // The knock lasts 220 ms of the 420; the rest of the buffer stays at zero until the bells are
    // added.
    for (std::size_t i = 0; i < knock.size() && i < out.size(); ++i) {
        out[i] = knock[i] * 0.8f;
    }
    // Two quick high bell strokes (B5, then B5 again) over the knock.
    for (int stroke = 0; stroke < 2; ++stroke) {
        // Strokes begin at 40 and 150 ms. The first is still at about a fifth of its strength when
        // the second is added on top.
        const double start = 0.04 + 0.11 * stroke;
        const double f = midiToHz(83);
        for (int i = 0; i < n; ++i) {
            const double u = static_cast<double>(i) / sampleRate - start;
            if (u < 0.0) {
                continue;
            }
            const double env = std::min(1.0, u / 0.003) * std::exp(-u / 0.07);
            // The upper partial at 2.76 times the pitch is no whole multiple, which gives the
            // metallic colour of a bell.
            out[static_cast<std::size_t>(i)] += static_cast<float>(
                0.55 * env * (std::sin(kTwoPi * f * u) + 0.3 * std::sin(kTwoPi * 2.76 * f * u)));
        }
    }
    normalise(out, 0.6f);
    return out;
}

std::vector<float> matchEnd(int sampleRate) {
    constexpr double kStep = 0.14;
    static const std::array<int, 4> kNotes = {60, 64, 67, 72};  // C major, rising
    const int n = sampleRate * 1300 / 1000;
    std::vector<float> out(static_cast<std::size_t>(n), 0.0f);
    for (std::size_t note = 0; note < kNotes.size(); ++note) {
        // Notes begin at 0, 0.14, 0.28 and 0.42 s and are summed, so earlier ones ring on under
        // later ones. The last has 0.88 s left, enough to fade to about 4 percent.
        const double start = kStep * static_cast<double>(note);
        const double f = midiToHz(kNotes[note]);
        for (int i = 0; i < n; ++i) {
            const double u = static_cast<double>(i) / sampleRate - start;
            if (u < 0.0) {
                continue;
            }
            const double env = std::min(1.0, u / 0.006) * std::exp(-u / 0.28);
            out[static_cast<std::size_t>(i)] += static_cast<float>(
                env * (std::sin(kTwoPi * f * u) + 0.3 * std::sin(kTwoPi * 2.0 * f * u) +
                       0.1 * std::sin(kTwoPi * 3.0 * f * u)));
        }
    }
    normalise(out, 0.5f);
    return out;
}

std::vector<float> notice(int sampleRate) {
    // The delay between the two starts, not a cut-off: the first note keeps ringing, at about a
    // quarter of its strength, when the second enters.
    constexpr double kNoteLength = 0.16;
    const int n = static_cast<int>(sampleRate * 0.45);
    std::vector<float> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        double v = 0.0;
        for (int note = 0; note < 2; ++note) {
            const double start = note * kNoteLength;
            if (t < start) {
                continue;
            }
            const double u = t - start;
            const double f = midiToHz(note == 0 ? 76 : 81);  // E5, then A5
            const double attack = std::min(1.0, u / 0.004);
            v += attack * std::exp(-u / 0.12) *
                 (std::sin(kTwoPi * f * u) + 0.25 * std::sin(kTwoPi * 2.0 * f * u));
        }
        out[static_cast<std::size_t>(i)] = static_cast<float>(v);
    }
    normalise(out, 0.5f);
    return out;
}

std::vector<float> musicLoop(int sampleRate) {
    constexpr double kLength = 8.0;
    constexpr double kChordLength = 2.0;
    constexpr double kFade = 0.6;
    // A-minor 9, F major 7, C major 7, G 6: low, open voicings.
    static const std::array<std::array<int, 5>, 4> kChords = {{
        {45, 52, 55, 59, 60},
        {41, 48, 52, 57, 60},
        {48, 52, 55, 59, 64},
        {43, 50, 52, 59, 62},
    }};
    // Bell notes: one every half second, walking up each chord.
    static const std::array<int, 4> kBellPattern = {2, 3, 4, 3};

    const SineTable sine;
    const int n = static_cast<int>(kLength * sampleRate);
    std::vector<float> out(static_cast<std::size_t>(n), 0.0f);
    for (std::size_t c = 0; c < kChords.size(); ++c) {
        // Each chord starts half a fade early and lasts 2.6 s, so it overlaps its neighbours by
        // 0.6 s. The first starts at -0.3 s, which wraps to 7.7 s in the loop.
        const double start = static_cast<double>(c) * kChordLength - kFade / 2.0;
        const double span = kChordLength + kFade;
        for (std::size_t v = 0; v < kChords[c].size(); ++v) {
            const double hz = midiToHz(kChords[c][v]);
            // Runs from 0.997 for the lowest voice to 1.003 for the highest. Mixed with the
            // undetuned wave it makes a slow beating; the middle voice has none.
            const double detune = 1.0 + 0.0015 * (static_cast<double>(v) - 2.0);
            const double gain = v == 0 ? 0.9 : 0.55;
            for (int i = 0; i < n; ++i) {
                double t = static_cast<double>(i) / sampleRate - start;
                // Time since the chord's start, wrapped into the loop. Adding kLength first keeps
                // the value from going negative, as fmod keeps the sign. The wave's phase restarts
                // only where the envelope is zero, so a voice need not fit a whole number of
                // cycles into eight seconds.
                t = std::fmod(t + kLength, kLength);
                if (t >= span) {
                    continue;
                }
                // Raised-cosine fades; neighbouring chords cross-fade to a constant sum.
                double env = 1.0;
                if (t < kFade) {
                    // At the loop's first sample the opening chord has t = 0.3 and the last chord
                    // t = 2.3. Both envelopes are 0.5 there and add up to 1.
                    env = 0.5 - 0.5 * std::cos(kTwoPi * 0.5 * t / kFade);
                } else if (t > span - kFade) {
                    env = 0.5 - 0.5 * std::cos(kTwoPi * 0.5 * (span - t) / kFade);
                }
                const double s = sine(hz * t) + 0.2 * sine(2.0 * hz * detune * t) +
                                 0.5 * sine(hz * detune * t + 0.25);
                out[static_cast<std::size_t>(i)] += static_cast<float>(gain * env * s);
            }
        }
        for (std::size_t b = 0; b < kBellPattern.size(); ++b) {
            const double onset =
                static_cast<double>(c) * kChordLength + 0.5 * static_cast<double>(b);
            // The pattern holds indexes into the five chord notes, so its values must stay below
            // 5. Adding 12 lifts the bell an octave: index 2 of the first chord is 55, played as
            // 67.
            const double hz = midiToHz(kChords[c][static_cast<std::size_t>(kBellPattern[b])] + 12);
            for (int i = 0; i < n; ++i) {
                double t = static_cast<double>(i) / sampleRate - onset;
                t = std::fmod(t + kLength, kLength);
                // By 3 s a bell has decayed to under 2 percent. The last one, struck at 7.5 s,
                // wraps round and rings until 2.5 s into the next pass.
                if (t > 3.0) {
                    continue;
                }
                const double env = std::min(1.0, t / 0.01) * std::exp(-t / 0.7);
                out[static_cast<std::size_t>(i)] +=
                    static_cast<float>(0.5 * env * (sine(hz * t) + 0.15 * sine(3.0 * hz * t)));
            }
        }
    }
    // One factor for the whole loop, so the two ends still meet.
    normalise(out, 0.5f);
    return out;
}

}  // namespace sound_synth

}  // namespace kl
