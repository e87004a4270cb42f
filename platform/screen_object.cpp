/*
 * Implements the nodes of the screen tree. Canvas position, scale and opacity are worked out on
 * each call by climbing the parents, with nothing cached, so a moved parent carries its subtree
 * along. Changes are reported to the scene found through the root, and a detached tree reports to
 * no one. Animation steps first note a newly played state and its starting position, then write
 * the sampled values into the transform.
 */
#include "platform/screen_object.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/scene_changes.h"

namespace kl {

ScreenObject::ScreenObject(std::string name) : name_(std::move(name)) {}

ScreenObject::~ScreenObject() {
    // Controllers go first: their destructors may still look at their widgets.
    behaviours_.clear();
    children_.clear();
}

bool ScreenObject::activeInHierarchy() const {
    for (const ScreenObject* o = this; o != nullptr; o = o->parent_) {
        if (!o->active_) {
            return false;
        }
    }
    return true;
}

void ScreenObject::setActive(bool active) {
    if (active_ == active) {
        return;
    }
    active_ = active;
    if (SceneChanges* s = scene()) {
        s->markChanged();
    }
}

Vec3 ScreenObject::position() const {
    if (parent_ == nullptr) {
        return localPosition;
    }
    const Vec3 p = parent_->position();
    const Vec3 s = parent_->worldScale();
    // The parent's scale stretches the offset: a parent at x 100 with scale 2 and a local x of 10
    // gives 120.
    return {p.x + localPosition.x * s.x, p.y + localPosition.y * s.y, p.z + localPosition.z * s.z};
}

void ScreenObject::setPosition(Vec3 canvasPosition) {
    const Vec3 before = localPosition;
    if (parent_ == nullptr) {
        localPosition = canvasPosition;
    } else {
        const Vec3 p = parent_->position();
        const Vec3 s = parent_->worldScale();
        // Undoes the sum in position(): canvas x 120 under a parent at 100 with scale 2 gives a
        // local 10. A scale of zero cannot be undone, so 0 is stored rather than an infinity.
        auto inverse = [](float v, float scale) { return scale != 0.0f ? v / scale : 0.0f; };
        localPosition = {inverse(canvasPosition.x - p.x, s.x), inverse(canvasPosition.y - p.y, s.y),
                         inverse(canvasPosition.z - p.z, s.z)};
    }
    // Setting the same position again (a slide that has come to rest) needs no redraw.
    if (localPosition == before) {
        return;
    }
    if (SceneChanges* s = scene()) {
        s->markChanged();
    }
}

Vec3 ScreenObject::worldScale() const {
    Vec3 s = localScale;
    for (const ScreenObject* o = parent_; o != nullptr; o = o->parent_) {
        s.x *= o->localScale.x;
        s.y *= o->localScale.y;
        s.z *= o->localScale.z;
    }
    return s;
}

float ScreenObject::worldAlpha() const {
    float a = 1.0f;
    for (const ScreenObject* o = this; o != nullptr; o = o->parent_) {
        // Opacities multiply, so 0.5 inside a parent of 0.5 gives 0.25.
        a *= o->alpha;
    }
    return a;
}

ScreenObject* ScreenObject::child(std::size_t index) const {
    return index < children_.size() ? children_[index].get() : nullptr;
}

ScreenObject* ScreenObject::findChild(const std::string& name) const {
    for (const auto& c : children_) {
        if (c->name_ == name) {
            return c.get();
        }
    }
    return nullptr;
}

// Hidden objects and those marked for removal are found too, unlike with Scene::find.
ScreenObject* ScreenObject::findDescendant(const std::string& name) const {
    for (const auto& c : children_) {
        if (c->name_ == name) {
            return c.get();
        }
        if (ScreenObject* found = c->findDescendant(name)) {
            return found;
        }
    }
    return nullptr;
}

ScreenObject& ScreenObject::addChild(std::unique_ptr<ScreenObject> child) {
    child->parent_ = this;
    // A former root would otherwise keep its old scene pointer and report to that scene after
    // being detached from here.
    child->scene_ = nullptr;
    children_.push_back(std::move(child));
    layOutChildren();
    if (SceneChanges* s = scene()) {
        s->markChanged();
    }
    return *children_.back();
}

// Hands ownership to the caller, so dropping the result deletes the subtree; nullptr means it was
// not a direct child. The rest are laid out after the erase, so that a grid closes the gap.
std::unique_ptr<ScreenObject> ScreenObject::detachChild(ScreenObject& child) {
    for (auto it = children_.begin(); it != children_.end(); ++it) {
        if (it->get() == &child) {
            std::unique_ptr<ScreenObject> owned = std::move(*it);
            children_.erase(it);
            owned->parent_ = nullptr;
            layOutChildren();
            return owned;
        }
    }
    return nullptr;
}

void ScreenObject::layOutChildren() {
    // Fewer than one column would divide by zero below.
    if (!grid || grid->columns < 1) {
        return;
    }
    const GridLayout& g = *grid;
    // The gaps lie only between columns: three cells of 100 with spacing 10 make 320, which
    // centres the columns on -110, 0 and 110. Child 4 then falls in column 1, row 1.
    const float rowWidth = g.columns * g.cellSize.x + (g.columns - 1) * g.spacing.x;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        const int column = static_cast<int>(i) % g.columns;
        const int row = static_cast<int>(i) / g.columns;
        ScreenObject& c = *children_[i];
        // Size and local position are overwritten on every layout, so values set by hand on a
        // grid's children last only until the next one.
        c.size = g.cellSize;
        c.localPosition = {
            -rowWidth / 2 + g.cellSize.x / 2 + column * (g.cellSize.x + g.spacing.x),
            -size.y / 2 + g.padding.y + g.cellSize.y / 2 + row * (g.cellSize.y + g.spacing.y),
            0.0f};
    }
}

// A root gives 0, the same as a first child.
std::size_t ScreenObject::siblingIndex() const {
    if (parent_ == nullptr) {
        return 0;
    }
    for (std::size_t i = 0; i < parent_->children_.size(); ++i) {
        if (parent_->children_[i].get() == this) {
            return i;
        }
    }
    return 0;
}

SceneChanges* ScreenObject::scene() const {
    const ScreenObject* o = this;
    while (o->parent_ != nullptr) {
        o = o->parent_;
    }
    return o->scene_;
}

void ScreenObject::playSound() const {
    if (!sound) {
        return;
    }
    if (SceneChanges* s = scene()) {
        s->playSound(*sound);
    }
}

bool ScreenObject::animationPending() const {
    // The play count is compared as well as the name, so that playing the current state again is
    // noticed.
    return animator && (animator->currentState() != animationStateSeen_ ||
                        animator->plays() != animationPlays_);
}

namespace {
// Compares with the first key: values 1, 1, 0.5 vary, while 1, 1, 1 do not. An empty track gives
// false without front() being reached.
bool varies(const std::vector<AnimationKey>& keys) {
    return std::any_of(keys.begin(), keys.end(),
                       [&](const AnimationKey& k) { return k.value != keys.front().value; });
}
}  // namespace

bool ScreenObject::animationWantsSteps() const {
    if (!animator) {
        return false;
    }
    // Comes before the track checks because even a state without tracks needs one step, in which
    // advanceAnimation records it as seen.
    if (animationPending()) {
        return true;
    }
    auto it = animator->states.find(animator->currentState());
    if (it == animator->states.end() || !animator->running()) {
        return false;
    }
    const AnimationState& state = it->second;
    return varies(state.scale) || varies(state.alpha) || varies(state.offsetY);
}

bool ScreenObject::advanceAnimation(float dt) {
    if (!animator) {
        return false;
    }
    if (animationPending()) {
        animationStateSeen_ = animator->currentState();
        animationPlays_ = animator->plays();
        // Taken once per played state, so offsets do not add up: from a base y of 50, an offset of
        // 10 gives 60 on every step, not 60 and then 70.
        animationBase_ = localPosition;
    }
    // A stopped state is skipped only once its time has passed zero, so one still at its start
    // gets its sample applied.
    if (!animator->running() && animator->stateTime() > 0.0f) {
        return false;
    }
    const Vec3 scaleBefore = localScale;
    const float alphaBefore = alpha;
    const Vec3 positionBefore = localPosition;
    const Animator::Sample sample = animator->advance(dt);
    // NaN marks a value the sample does not supply, and the object then keeps its own. It needs
    // isnan because NaN equals nothing, itself included.
    if (!std::isnan(sample.scale)) {
        localScale = {sample.scale, sample.scale, sample.scale};
    }
    if (!std::isnan(sample.alpha)) {
        alpha = sample.alpha;
    }
    if (!std::isnan(sample.offsetY) && animationBase_) {
        localPosition = {animationBase_->x, animationBase_->y + sample.offsetY, animationBase_->z};
    }
    // Only a real change is a reason to draw again: a state without tracks, or one whose
    // keys hold one value, keeps the window at rest.
    const bool moved =
        localScale != scaleBefore || alpha != alphaBefore || localPosition != positionBefore;
    if (moved) {
        if (SceneChanges* s = scene()) {
            s->markChanged();
        }
    }
    return moved;
}

int ScreenObject::dataInt(const std::string& key, int fallback) const {
    auto it = data.find(key);
    if (it == data.end()) {
        return fallback;
    }
    int value = fallback;
    const std::string& text = it->second;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: "12" gives 12, while "12px", " 12" and a number too
    // large for an int give the fallback.
    return result.ec == std::errc() && result.ptr == text.data() + text.size() ? value : fallback;
}

void setTextWithShadow(ScreenObject* label, ScreenObject* shadow, const std::string& text) {
    for (ScreenObject* o : {label, shadow}) {
        // An object without a label is passed over like a null one.
        if (o != nullptr && o->label) {
            o->label->text = text;
        }
    }
    if (label != nullptr) {
        if (SceneChanges* s = label->scene()) {
            s->markChanged();
        }
    }
}

}  // namespace kl
