#pragma once
// A node of the scene: a named, tagged object with a transform, ordered children and the
// widgets it carries. Objects are owned by their parent (roots by the scene).

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/vec3.h"
#include "platform/widgets.h"

namespace kl {

class SceneChanges;
class ScreenObject;

// A controller attached to a screen object; it lives and dies with the object.
class Behaviour {
  public:
    virtual ~Behaviour() = default;
    bool enabled = true;
    virtual void onApplicationFocus(bool /*hasFocus*/) {}
    virtual void onApplicationQuit() {}
    // The player asked to go back (Escape, a phone's back button): close the open panel.
    // Returns whether this controller had something to close.
    virtual bool onBackPressed() { return false; }
    // The object is being destroyed: called at once by Scene::destroy, before the object
    // goes at the end of the frame step. A controller ends its timers and answers here.
    virtual void onClose() {}
};

class ScreenObject {
  public:
    explicit ScreenObject(std::string name);
    ~ScreenObject();
    ScreenObject(const ScreenObject&) = delete;
    ScreenObject& operator=(const ScreenObject&) = delete;

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    std::string tag;

    // Shown or hidden as a whole; hidden objects are neither drawn nor clicked and are not
    // found by name or tag.
    bool activeSelf() const { return active_; }
    bool activeInHierarchy() const;
    void setActive(bool active);

    // Transform relative to the parent's centre; `position()` is on the canvas.
    Vec3 localPosition;
    Vec3 localScale{1.0f, 1.0f, 1.0f};
    Vec2 size;           // width and height in design units, before scaling
    float alpha = 1.0f;  // opacity of the object and its children
    Vec3 position() const;
    void setPosition(Vec3 canvasPosition);
    Vec3 worldScale() const;
    float worldAlpha() const;

    ScreenObject* parent() const { return parent_; }
    std::size_t childCount() const { return children_.size(); }
    ScreenObject* child(std::size_t index) const;
    // Direct child by name, or nullptr.
    ScreenObject* findChild(const std::string& name) const;
    // First object of that name in the subtree below (depth first), or nullptr.
    ScreenObject* findDescendant(const std::string& name) const;
    ScreenObject& addChild(std::unique_ptr<ScreenObject> child);
    std::size_t siblingIndex() const;
    const std::vector<std::unique_ptr<ScreenObject>>& children() const { return children_; }

    // The scene this object belongs to (through its root), or nullptr while detached.
    SceneChanges* scene() const;

    std::optional<Button> button;
    std::optional<Label> label;
    std::optional<Image> image;
    std::optional<TextInput> textInput;
    std::optional<Animator> animator;
    std::optional<SoundSource> sound;
    std::optional<GridLayout> grid;
    // Places the children on the grid; runs whenever a child is added or removed.
    void layOutChildren();
    // Named values a template gives an object for its controller (a piece's kind and
    // start square, say).
    std::map<std::string, std::string> data;
    // A template value read as a whole number; `fallback` when missing or not a number.
    int dataInt(const std::string& key, int fallback) const;

    // Controllers attached to this object.
    template <typename T, typename... Args>
    T& addBehaviour(Args&&... args) {
        auto behaviour = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *behaviour;
        behaviours_.push_back(std::move(behaviour));
        return ref;
    }
    template <typename T>
    T* getBehaviour() const {
        for (const auto& b : behaviours_) {
            if (auto* typed = dynamic_cast<T*>(b.get())) {
                return typed;
            }
        }
        return nullptr;
    }
    const std::vector<std::unique_ptr<Behaviour>>& behaviours() const { return behaviours_; }

    // Plays the object's sound through the scene's audio.
    void playSound() const;

    // Applies one step of the animator, if any, to scale, alpha and position. Returns
    // whether anything moved; a state at rest (played out, or no such state) moves nothing.
    bool advanceAnimation(float dt);
    // The animation wants the next fixed step: a state was played that no step has applied
    // yet, or the current state runs and has a track whose value changes. A resting state
    // (no tracks, played out, or one value held) wants none.
    bool animationWantsSteps() const;

  private:
    friend class Scene;
    std::unique_ptr<ScreenObject> detachChild(ScreenObject& child);

    std::string name_;
    bool active_ = true;
    ScreenObject* parent_ = nullptr;
    SceneChanges* scene_ = nullptr;  // set on roots only
    std::vector<std::unique_ptr<ScreenObject>> children_;
    std::vector<std::unique_ptr<Behaviour>> behaviours_;
    std::optional<Vec3> animationBase_;  // position when the current animation state began
    std::string animationStateSeen_;
    std::size_t animationPlays_ = 0;

    bool animationPending() const;
};

// Sets a label and its shadow label (drawn behind it) to the same text; either may be null.
void setTextWithShadow(ScreenObject* label, ScreenObject* shadow, const std::string& text);

}  // namespace kl
