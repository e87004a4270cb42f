#pragma once
// The scene: the root screen objects in drawing order, lookups by name and tag, copies of
// templates, removal, and the one path every click takes.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/scene_changes.h"
#include "platform/screen_object.h"
#include "platform/template_library.h"

namespace kl {

class Scene final : public SceneChanges {
  public:
    Scene(TemplateLibrary& templates, Audio& audio);
    ~Scene();

    // A copy of a template under `parent` (a new root when null), named "<name>(Clone)"
    // unless a name is given; nullptr when the template is missing.
    ScreenObject* instantiate(const std::string& templateName, ScreenObject* parent = nullptr,
                              std::optional<std::string> name = std::nullopt);
    ScreenObject& addRoot(std::unique_ptr<ScreenObject> root);

    // The first shown object of that name, roots first then depth first; nullptr if none.
    ScreenObject* find(const std::string& name) const;
    // Every shown object with that tag, in tree order.
    std::vector<ScreenObject*> findWithTag(const std::string& tag) const;

    // Removes the object and its subtree at the end of the current frame step. Its
    // controllers are closed at once (their timers, sequences and pending answers end now)
    // and it is hidden from lookups at once.
    void destroy(ScreenObject& object);
    // Deletes what `destroy` marked. The frame loop calls it between steps.
    void flushDestroyed();
    bool isPendingDestroy(const ScreenObject& object) const;

    // A click on an object: runs its button's handlers if the object is shown and the
    // button responds. Returns whether it did.
    bool click(ScreenObject& object);
    // The object a click at a canvas point reaches: the topmost shown click target under
    // the point, then the nearest object at or above it that carries a button or an input.
    ScreenObject* hitTest(Vec2 canvasPoint) const;
    // A click at a canvas point, through hitTest and click.
    bool clickAt(Vec2 canvasPoint);

    // Focus and quit events to every enabled controller of every object.
    void broadcastFocus(bool hasFocus);
    void broadcastQuit();
    // The back key: offered to the enabled controllers, the newest screen's first, until one
    // has a panel to close. Returns whether one did.
    bool broadcastBack();

    // Advances every running animation.
    void advanceAnimations(float dt);
    // A shown object's animation wants the next fixed step (see ScreenObject).
    bool animationWantsSteps() const;

    const std::vector<std::unique_ptr<ScreenObject>>& roots() const { return roots_; }
    TemplateLibrary& templates() { return templates_; }

    void playSound(const SoundSource& sound) override;

    // Something visible changed since the last `takeChanged`; the renderer redraws then.
    void markChanged() override {
        changed_ = true;
        ++changes_;
    }
    // Counts every `markChanged`, so a frame loop can tell whether a step changed anything.
    std::uint64_t changes() const { return changes_; }
    bool takeChanged() {
        const bool c = changed_;
        changed_ = false;
        return c;
    }

    // The text input that has keyboard focus, if any.
    ScreenObject* focusedInput() const { return focusedInput_; }
    void focusInput(ScreenObject* input);

  private:
    static void closeBehaviours(ScreenObject& object);
    void collectBehaviours(ScreenObject& object, std::vector<Behaviour*>& out) const;

    TemplateLibrary& templates_;
    Audio& audio_;
    std::vector<std::unique_ptr<ScreenObject>> roots_;
    std::vector<ScreenObject*> pendingDestroy_;
    ScreenObject* focusedInput_ = nullptr;
    bool changed_ = true;
    std::uint64_t changes_ = 0;
};

}  // namespace kl
