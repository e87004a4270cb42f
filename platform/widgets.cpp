/*
 * Holds the behaviour of the widgets: running handlers, editing UTF-8 text and sampling
 * animations. Text edits work on whole code points and report through changed() only when the text
 * really changed. An animator is driven by play() or setBool(), and advance() then moves its time
 * and samples the state's three tracks.
 */
#include "platform/widgets.h"

#include <cmath>
#include <limits>

namespace kl {

void Button::invokeHandlers() const {
    const auto handlers = handlers_;
    for (const auto& handler : handlers) {
        handler();
    }
}

namespace {
// Counts the bytes that are not continuation bytes (10xxxxxx), so a two-byte "é" counts as one.
std::size_t codePointCount(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        if ((c & 0xC0) != 0x80) {
            ++n;
        }
    }
    return n;
}

// Expects keys in time order and holds the first and last values outside them. Keys (0, 1) and (1,
// 2) at t = 0.25 give eased = 0.15625, hence 1.15625.
float sampleTrack(const std::vector<AnimationKey>& keys, float t) {
    if (keys.empty()) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    if (t <= keys.front().time) {
        return keys.front().value;
    }
    for (std::size_t i = 1; i < keys.size(); ++i) {
        if (t <= keys[i].time) {
            const AnimationKey& a = keys[i - 1];
            const AnimationKey& b = keys[i];
            const float span = b.time - a.time;
            const float u = span > 0.0f ? (t - a.time) / span : 1.0f;
            // Ease in and out so pulses and pop-ups look smooth.
            const float eased = u * u * (3.0f - 2.0f * u);
            return a.value + (b.value - a.value) * eased;
        }
    }
    return keys.back().value;
}
}  // namespace

void TextInput::type(const std::string& utf8) {
    const std::size_t before = text.size();
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t len = 1;
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0xF0) {
            len = 4;
        } else if (c >= 0xE0) {
            len = 3;
        } else if (c >= 0xC0) {
            len = 2;
        }
        // A sequence cut off at the end of the input is dropped rather than appended in part.
        if (i + len > utf8.size()) {
            break;
        }
        // Checked before each character, so long input fills the field up to the limit: with a
        // limit of 5, typing "xyz" after "abcd" adds only "x".
        if (characterLimit > 0 && static_cast<int>(codePointCount(text)) >= characterLimit) {
            break;
        }
        text.append(utf8, i, len);
        i += len;
    }
    if (text.size() != before) {
        changed();
    }
}

void TextInput::submit() const {
    const auto handlers = submitHandlers_;
    for (const auto& handler : handlers) {
        handler();
    }
}

void TextInput::backspace() {
    if (text.empty()) {
        return;
    }
    // Steps back over continuation bytes to the lead byte, so the last code point goes as a whole.
    std::size_t i = text.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
        --i;
    }
    text.erase(i);
    changed();
}

void TextInput::changed() const {
    const auto handlers = changeHandlers_;
    for (const auto& handler : handlers) {
        handler();
    }
}

// Accepts a name missing from states: running() is then false and advance() returns NaN for all
// three values.
void Animator::play(const std::string& state) {
    current_ = state;
    time_ = 0.0f;
    ++plays_;
}

void Animator::setBool(const std::string& parameter, bool value) {
    parameters_[parameter] = value;
    // Matches whatever the current state is, and also when the value was already set, so setting
    // it again restarts the target state. If several match, the last one stays.
    for (const auto& transition : transitions) {
        if (transition.parameter == parameter && transition.value == value) {
            play(transition.to);
        }
    }
}

bool Animator::getBool(const std::string& parameter) const {
    auto it = parameters_.find(parameter);
    return it != parameters_.end() && it->second;
}

bool Animator::running() const {
    auto it = states.find(current_);
    if (it == states.end()) {
        return false;
    }
    return it->second.loop || time_ < it->second.duration;
}

Animator::Sample Animator::advance(float dt) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto it = states.find(current_);
    if (it == states.end()) {
        return {nan, nan, nan};
    }
    const AnimationState& state = it->second;
    time_ += dt;
    float t = time_;
    if (state.duration > 0.0f) {
        if (state.loop) {
            // Wraps only the sampling time; time_ keeps growing. With a duration of 2, a time_ of
            // 5 samples at 1.
            t = std::fmod(time_, state.duration);
        } else if (t > state.duration) {
            t = state.duration;
        }
    }
    return {sampleTrack(state.scale, t), sampleTrack(state.alpha, t),
            sampleTrack(state.offsetY, t)};
}

}  // namespace kl
