#pragma once
// The widgets a screen object can carry. Each is plain data plus, for buttons, click
// handlers; the backends draw them and route input to them.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/color.h"
#include "platform/vec3.h"

namespace kl {

// Responds to clicks while `enabled`; `interactable` = looks and acts enabled.
class Button {
  public:
    bool enabled = true;
    bool interactable = true;

    void onClick(std::function<void()> handler) { handlers_.push_back(std::move(handler)); }
    void removeAllListeners() { handlers_.clear(); }
    bool respondsToClicks() const { return enabled && interactable; }
    // Runs the handlers; the scene's click path calls this once it has checked the button
    // responds. A handler may destroy the button's own screen: the handlers are copied first.
    void invokeHandlers() const;

  private:
    std::vector<std::function<void()>> handlers_;
};

enum class TextAlign { Left, Center, Right };

class Label {
  public:
    std::string text;
    Color color = Color::white();
    int fontSize = 48;
    bool bold = false;
    TextAlign align = TextAlign::Center;
};

// A picture or a plain coloured shape. `raycastTarget` false lets clicks pass through to
// whatever lies beneath.
class Image {
  public:
    bool enabled = true;
    std::string picture;  // a name the backend knows how to draw; empty: a plain shape
    Color color = Color::white();
    bool raycastTarget = true;
    float cornerRadius = 0.0f;  // design units; a rounded rectangle when > 0
};

class TextInput {
  public:
    std::string text;
    std::string placeholder;
    int characterLimit = 0;  // 0: no limit
    bool password = false;
    bool focused = false;

    // Appends typed UTF-8 text, keeping the character limit (counted in code points).
    void type(const std::string& utf8);
    void backspace();

    // Typing or erasing changed the text (a program setting `text` is not a change).
    void onChange(std::function<void()> handler) { changeHandlers_.push_back(std::move(handler)); }

    // Enter in the field: the handlers submit its form.
    void onSubmit(std::function<void()> handler) { submitHandlers_.push_back(std::move(handler)); }
    // Runs the handlers (copied first: a handler may remove the field's screen).
    void submit() const;

  private:
    void changed() const;

    std::vector<std::function<void()>> submitHandlers_;
    std::vector<std::function<void()>> changeHandlers_;
};

// A keyframe track: value over time within one state.
struct AnimationKey {
    float time = 0.0f;
    float value = 0.0f;
};

struct AnimationState {
    float duration = 0.0f;  // seconds; 0 applies the first keys at once
    bool loop = false;
    std::vector<AnimationKey> scale;    // uniform scale of the object
    std::vector<AnimationKey> alpha;    // opacity of the object and its children
    std::vector<AnimationKey> offsetY;  // vertical offset from the position when the state began
};

// When a bool parameter takes `value`, the animator goes to state `to`.
struct AnimationTransition {
    std::string parameter;
    bool value = true;
    std::string to;
};

class Animator {
  public:
    std::map<std::string, AnimationState> states;
    std::vector<AnimationTransition> transitions;

    void play(const std::string& state);
    void setBool(const std::string& parameter, bool value);
    bool getBool(const std::string& parameter) const;
    const std::string& currentState() const { return current_; }
    float stateTime() const { return time_; }
    // How many times a state has been played; a new play restarts the state.
    std::size_t plays() const { return plays_; }

    // Advances the current state; returns the sampled values to apply (NaN where a state
    // has no track).
    struct Sample {
        float scale;
        float alpha;
        float offsetY;
    };
    Sample advance(float dt);
    bool running() const;

  private:
    std::string current_;
    float time_ = 0.0f;
    std::map<std::string, bool> parameters_;
    std::size_t plays_ = 0;
};

// A sound the object plays through the platform's audio.
class SoundSource {
  public:
    std::string clip;
    float volume = 1.0f;
    bool loop = false;
};

// Lays out an object's children on a grid, row by row from the top, in child order: every
// child gets the cell's size. Rows are centred across the object; the first row starts
// `padding` below its top edge.
struct GridLayout {
    Vec2 cellSize;
    Vec2 spacing;
    Vec2 padding;
    int columns = 1;
};

}  // namespace kl
