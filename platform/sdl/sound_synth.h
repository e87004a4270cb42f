#pragma once
// The app's sounds, made at start-up rather than shipped as files: a soft click, a wooden
// move knock, a capture, a check and an end-of-match sound, a clock tick, a notice chime and a few
// seconds of quiet ambient music that loops without a seam. Mono samples in [-1, 1] at the given
// rate.

#include <vector>

namespace kl {

namespace sound_synth {
std::vector<float> click(int sampleRate);
std::vector<float> move(int sampleRate);
// A heavier knock with a bright clack on top: a piece taken off the board.
std::vector<float> capture(int sampleRate);
// A knock followed by a high, short bell: the king is attacked.
std::vector<float> check(int sampleRate);
// A slow rising major arpeggio that rings out: the match is decided.
std::vector<float> matchEnd(int sampleRate);
// Two soft bell notes rising a fourth: a notice for a player who looks elsewhere.
std::vector<float> notice(int sampleRate);
// A short, soft wooden tick for the last seconds of a turn.
std::vector<float> tick(int sampleRate);
// Eight seconds: four chords with overlapping fades and a slow bell arpeggio. The end
// joins the start: every voice is computed modulo the loop length.
std::vector<float> musicLoop(int sampleRate);
}  // namespace sound_synth

}  // namespace kl
