/*
 * Keeps the root trees and walks them parent before children for lookups, hit tests, controller
 * events and animation steps; a hidden object cuts off its whole subtree. Removal takes two
 * stages: destroy marks an object and closes its controllers, and flushDestroyed deletes it later,
 * so a handler may destroy even its own object while a click or broadcast is still running. A
 * click on the canvas goes from clickAt through hitTest to click, moving keyboard focus on the
 * way.
 */
#include "platform/scene.h"

#include <algorithm>

namespace kl {

Scene::Scene(TemplateLibrary& templates, Audio& audio) : templates_(templates), audio_(audio) {}

// The roots are emptied in the body, while the scene's other members still exist, because
// controllers' destructors may still call into the scene.
Scene::~Scene() {
    // Roots go last to first, so that later screens (which may refer to earlier ones) go first.
    while (!roots_.empty()) {
        roots_.pop_back();
    }
}

ScreenObject& Scene::addRoot(std::unique_ptr<ScreenObject> root) {
    // Only a root holds the scene pointer; objects below find it by climbing, so the whole subtree
    // is attached by this one assignment.
    root->scene_ = this;
    roots_.push_back(std::move(root));
    markChanged();
    return *roots_.back();
}

ScreenObject* Scene::instantiate(const std::string& templateName, ScreenObject* parent,
                                 std::optional<std::string> name) {
    const TemplateNode* node = templates_.find(templateName);
    if (node == nullptr) {
        return nullptr;
    }
    std::unique_ptr<ScreenObject> object = buildFromTemplate(*node);
    // The default name comes from the node, not from the name looked up: a node called "Menu"
    // gives "Menu(Clone)".
    object->setName(name ? *name : node->name + "(Clone)");
    if (parent != nullptr) {
        return &parent->addChild(std::move(object));
    }
    return &addRoot(std::move(object));
}

namespace {
// Looks at the object's own active flag only, which is enough because the callers come down from
// the root and never enter a hidden parent.
bool visible(const ScreenObject& o, const Scene& scene) {
    return o.activeSelf() && !scene.isPendingDestroy(o);
}

ScreenObject* findIn(const ScreenObject& o, const std::string& name, const Scene& scene) {
    for (const auto& c : o.children()) {
        if (!visible(*c, scene)) {
            continue;
        }
        if (c->name() == name) {
            return c.get();
        }
        if (ScreenObject* found = findIn(*c, name, scene)) {
            return found;
        }
    }
    return nullptr;
}

void collectTagged(ScreenObject& o, const std::string& tag, std::vector<ScreenObject*>& out,
                   const Scene& scene) {
    for (const auto& c : o.children()) {
        if (!visible(*c, scene)) {
            continue;
        }
        if (c->tag == tag) {
            out.push_back(c.get());
        }
        collectTagged(*c, tag, out, scene);
    }
}
}  // namespace

ScreenObject* Scene::find(const std::string& name) const {
    for (const auto& root : roots_) {
        if (visible(*root, *this) && root->name() == name) {
            return root.get();
        }
    }
    // Second pass, so a root of that name wins over an object nested in an earlier root.
    for (const auto& root : roots_) {
        if (visible(*root, *this)) {
            if (ScreenObject* found = findIn(*root, name, *this)) {
                return found;
            }
        }
    }
    return nullptr;
}

std::vector<ScreenObject*> Scene::findWithTag(const std::string& tag) const {
    std::vector<ScreenObject*> out;
    for (const auto& root : roots_) {
        if (!visible(*root, *this)) {
            continue;
        }
        if (root->tag == tag) {
            out.push_back(root.get());
        }
        collectTagged(*root, tag, out, *this);
    }
    return out;
}

void Scene::destroy(ScreenObject& object) {
    if (isPendingDestroy(object)) {
        return;
    }
    // Marked before closing, so that an onClose which destroys this object again meets the early
    // return above instead of recursing without end.
    pendingDestroy_.push_back(&object);
    closeBehaviours(object);
    markChanged();
}

// Closes hidden objects and disabled controllers too, since they are deleted with the rest. A
// child marked before its parent is closed a second time when the parent is marked, so onClose
// must bear a repeated call.
void Scene::closeBehaviours(ScreenObject& object) {
    for (const auto& b : object.behaviours()) {
        b->onClose();
    }
    for (const auto& c : object.children()) {
        closeBehaviours(*c);
    }
}

// Climbs the parents because only the top of a removed subtree is listed; everything below it
// counts as marked.
bool Scene::isPendingDestroy(const ScreenObject& object) const {
    for (const ScreenObject* o = &object; o != nullptr; o = o->parent()) {
        if (std::find(pendingDestroy_.begin(), pendingDestroy_.end(), o) != pendingDestroy_.end()) {
            return true;
        }
    }
    return false;
}

void Scene::flushDestroyed() {
    while (!pendingDestroy_.empty()) {
        std::vector<ScreenObject*> batch;
        // The list is swapped out because destructors below may call destroy, which appends to
        // pendingDestroy_. Those additions form the next batch of the outer loop.
        batch.swap(pendingDestroy_);
        // Objects inside another marked object go with it.
        std::vector<ScreenObject*> tops;
        // Marking button B and then its panel P puts both in the batch. Only P is kept here, since
        // deleting P frees B and would leave B's pointer dangling.
        for (ScreenObject* o : batch) {
            bool inside = false;
            for (ScreenObject* p = o->parent(); p != nullptr && !inside; p = p->parent()) {
                inside = std::find(batch.begin(), batch.end(), p) != batch.end();
            }
            if (!inside && std::find(tops.begin(), tops.end(), o) == tops.end()) {
                tops.push_back(o);
            }
        }
        for (ScreenObject* o : tops) {
            if (focusedInput_ != nullptr) {
                // The focused input may sit anywhere inside the object being deleted, so its
                // parents are climbed, and the raw pointer is dropped before it can dangle.
                for (ScreenObject* f = focusedInput_; f != nullptr; f = f->parent()) {
                    if (f == o) {
                        focusedInput_ = nullptr;
                    }
                }
            }
            std::unique_ptr<ScreenObject> owned;
            if (o->parent() != nullptr) {
                owned = o->parent()->detachChild(*o);
            } else {
                auto it = std::find_if(roots_.begin(), roots_.end(),
                                       [o](const auto& r) { return r.get() == o; });
                if (it != roots_.end()) {
                    // The root leaves roots_ before it is deleted, so destructors that walk the
                    // scene do not meet a half-destroyed entry.
                    owned = std::move(*it);
                    roots_.erase(it);
                }
            }
            owned.reset();  // controllers' destructors may mark more objects
        }
    }
}

bool Scene::click(ScreenObject& object) {
    if (!object.activeInHierarchy() || isPendingDestroy(object)) {
        return false;
    }
    // On an object with both an input and a button, the input wins and the button's handlers do
    // not run.
    if (object.textInput) {
        focusInput(&object);
        return true;
    }
    if (!object.button || !object.button->respondsToClicks()) {
        return false;
    }
    object.button->invokeHandlers();
    markChanged();
    return true;
}

namespace {
bool contains(const ScreenObject& o, Vec2 p) {
    const Vec3 c = o.position();
    const Vec3 s = o.worldScale();
    // The position is the centre, so half the scaled size reaches each way; a width of 100 at
    // scale -0.5 gives 25. The absolute value keeps mirrored objects clickable, and an object of
    // zero width or height is never hit.
    const float halfW = o.size.x * std::abs(s.x) / 2.0f;
    const float halfH = o.size.y * std::abs(s.y) / 2.0f;
    return halfW > 0 && halfH > 0 && p.x >= c.x - halfW && p.x <= c.x + halfW &&
           p.y >= c.y - halfH && p.y <= c.y + halfH;
}

bool isClickTarget(const ScreenObject& o) {
    if (o.textInput) {
        return true;
    }
    if (o.image && o.image->enabled && o.image->raycastTarget) {
        return true;
    }
    // A button without an image catches clicks by its own rectangle. With an image, the image's
    // flags decide, though a child that is a target can still lead hitTest up to the button.
    return o.button.has_value() && !o.image;
}

// The last (topmost) click target under the point, in drawing order.
void topmost(ScreenObject& o, Vec2 p, ScreenObject*& best, const Scene& scene) {
    if (!o.activeSelf() || scene.isPendingDestroy(o)) {
        return;
    }
    if (isClickTarget(o) && contains(o, p)) {
        // Later objects are drawn over earlier ones, so each further match replaces the last.
        best = &o;
    }
    for (const auto& c : o.children()) {
        topmost(*c, p, best, scene);
    }
}
}  // namespace

ScreenObject* Scene::hitTest(Vec2 canvasPoint) const {
    ScreenObject* best = nullptr;
    for (const auto& root : roots_) {
        topmost(*root, canvasPoint, best, *this);
    }
    // Climbs only from the topmost target. A panel image covering a button therefore blocks it:
    // the search goes through the panel's parents, not to what lies beneath, and gives nullptr if
    // none takes clicks.
    for (ScreenObject* o = best; o != nullptr; o = o->parent()) {
        if (o->button || o->textInput) {
            return o;
        }
    }
    return nullptr;
}

bool Scene::clickAt(Vec2 canvasPoint) {
    ScreenObject* target = hitTest(canvasPoint);
    if (target == nullptr) {
        focusInput(nullptr);
        return false;
    }
    // Clicking anything but an input takes the focus away, even if the button then does not
    // respond. For an input, click moves the focus itself.
    if (!target->textInput) {
        focusInput(nullptr);
    }
    return click(*target);
}

void Scene::focusInput(ScreenObject* input) {
    if (focusedInput_ != nullptr && focusedInput_->textInput) {
        focusedInput_->textInput->focused = false;
    }
    focusedInput_ = input;
    if (focusedInput_ != nullptr && focusedInput_->textInput) {
        focusedInput_->textInput->focused = true;
    }
    markChanged();
}

void Scene::collectBehaviours(ScreenObject& object, std::vector<Behaviour*>& out) const {
    if (!object.activeSelf() || isPendingDestroy(object)) {
        return;
    }
    for (const auto& b : object.behaviours()) {
        // A disabled controller is skipped alone; the others on the object and those of its
        // children are still collected.
        if (b->enabled) {
            out.push_back(b.get());
        }
    }
    for (const auto& c : object.children()) {
        collectBehaviours(*c, out);
    }
}

void Scene::broadcastFocus(bool hasFocus) {
    // The targets are gathered before any is called, because a handler may add objects and so
    // upset a walk over the live lists. The pointers outlast a destroy, which only marks.
    std::vector<Behaviour*> targets;
    for (const auto& root : roots_) {
        collectBehaviours(*root, targets);
    }
    for (Behaviour* b : targets) {
        b->onApplicationFocus(hasFocus);
    }
}

void Scene::broadcastQuit() {
    std::vector<Behaviour*> targets;
    for (const auto& root : roots_) {
        collectBehaviours(*root, targets);
    }
    for (Behaviour* b : targets) {
        b->onApplicationQuit();
    }
}

bool Scene::broadcastBack() {
    std::vector<Behaviour*> targets;
    for (const auto& root : roots_) {
        collectBehaviours(*root, targets);
    }
    // Reverse tree order asks the last root first and, within a root, children before their
    // parents.
    for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
        if ((*it)->onBackPressed()) {
            markChanged();
            return true;
        }
    }
    return false;
}

namespace {
bool wantsSteps(const ScreenObject& o) {
    if (!o.activeSelf()) {
        return false;
    }
    if (o.animationWantsSteps()) {
        return true;
    }
    for (const auto& c : o.children()) {
        if (wantsSteps(*c)) {
            return true;
        }
    }
    return false;
}

void animate(ScreenObject& o, float dt) {
    if (!o.activeSelf()) {
        return;
    }
    o.advanceAnimation(dt);
    for (const auto& c : o.children()) {
        animate(*c, dt);
    }
}
}  // namespace

void Scene::advanceAnimations(float dt) {
    for (const auto& root : roots_) {
        animate(*root, dt);
    }
}

bool Scene::animationWantsSteps() const {
    for (const auto& root : roots_) {
        if (wantsSteps(*root)) {
            return true;
        }
    }
    return false;
}

void Scene::playSound(const SoundSource& sound) {
    if (!sound.clip.empty()) {
        audio_.playSound(sound.clip, sound.volume);
    }
}

}  // namespace kl
