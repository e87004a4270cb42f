/*
 * Scrolls a vertical list by moving its content object and switching rows on and off. A scroll
 * ends in scrollTo, which clamps the offset, shifts the content up by it and has showWindow update
 * the rows; first_ and end_ remember the range shown, so the next move touches just the old and
 * new ranges. Pointer input searches the scene tree for the list under a point, and searches again
 * before it uses a remembered one.
 */
#include "platform/scroll_view.h"

#include <algorithm>
#include <cmath>

#include "platform/scene.h"

namespace kl {

ScrollView::ScrollView(ScreenObject& viewport, ScreenObject& content, float rowHeight,
                       float spacing)
    : viewport_(viewport), content_(&content), rowHeight_(rowHeight), spacing_(spacing) {
    // The rows are placed here, not by a grid: a grid lays out every row again on each add.
    content_->grid.reset();
}

ScreenObject& ScrollView::clear(Scene& scene) {
    auto fresh = std::make_unique<ScreenObject>(content_->name());
    fresh->tag = content_->tag;
    fresh->size = content_->size;
    fresh->localScale = content_->localScale;
    fresh->localPosition = {content_->localPosition.x, 0.0f, content_->localPosition.z};
    // The name, tag, size and scale are copied before this call, and content_ moves to the new
    // object right after it, so later calls no longer reach the old rows.
    scene.destroy(*content_);
    content_ = &viewport_.addChild(std::move(fresh));
    offset_ = 0.0f;
    first_ = 0;
    end_ = 0;
    return *content_;
}

float ScrollView::maxOffset() const {
    const std::size_t rows = content_->childCount();
    // The last row has no gap below it: ten rows of 100 with spacing 10 make 10 * 110 - 10 = 1090,
    // so a window of 500 scrolls by at most 590.
    const float length = rows == 0 ? 0.0f : rows * pitch() - spacing_;
    return std::max(0.0f, length - viewport_.size.y);
}

void ScrollView::refresh() {
    // Positions are centres and y grows downwards: in a content 500 high, a first row of 100 is
    // centred at -200.
    const float top = -content_->size.y / 2.0f + rowHeight_ / 2.0f;
    for (std::size_t k = 0; k < content_->childCount(); ++k) {
        ScreenObject& row = *content_->child(k);
        row.localPosition = {0.0f, top + static_cast<float>(k) * pitch(), 0.0f};
        row.setActive(false);
    }
    // The range may restart as empty because the loop has just hidden every row; showWindow hides
    // only rows inside the remembered range.
    first_ = 0;
    end_ = 0;
    scrollTo(offset_);
}

void ScrollView::scrollBy(float dy) {
    scrollTo(offset_ + dy);
    // This runs even if the clamp left the offset unchanged. The callback can call refresh without
    // recursion, since refresh goes through scrollTo.
    if (onScrolled) {
        onScrolled();
    }
}

void ScrollView::scrollTo(float offset) {
    offset_ = std::clamp(offset, 0.0f, maxOffset());
    content_->localPosition.y = -offset_;
    showWindow();
    if (SceneChanges* scene = viewport_.scene()) {
        scene->markChanged();
    }
}

void ScrollView::showWindow() {
    const std::size_t rows = content_->childCount();
    // Row k spans [k * pitch - offset, k * pitch - offset + rowHeight] from the window's top.
    const auto first = static_cast<std::size_t>(std::ceil(offset_ / pitch() - 1e-4f));
    // The lowest row top that still fits whole. With height 100, pitch 110, window 500 and offset
    // 60, room is 460: first is 1, end is 4 + 1, so rows 1 to 4 show. The 1e-4 terms keep a row
    // that exactly meets an edge from being lost to float rounding.
    const float room = offset_ + viewport_.size.y - rowHeight_;
    const std::size_t end =
        room < 0.0f
            ? first
            : std::min(rows, static_cast<std::size_t>(std::floor(room / pitch() + 1e-4f)) + 1);
    for (std::size_t k = first_; k < end_ && k < rows; ++k) {
        if (k < first || k >= end) {
            content_->child(k)->setActive(false);
        }
    }
    for (std::size_t k = first; k < end; ++k) {
        content_->child(k)->setActive(true);
    }
    // In a window shorter than a row, first can pass end; the range is then stored as empty.
    first_ = std::min(first, end);
    end_ = end;
}

bool ScrollView::contains(Vec2 p) const {
    const Vec3 c = viewport_.position();
    const Vec3 s = viewport_.worldScale();
    const float halfW = viewport_.size.x * std::abs(s.x) / 2.0f;
    const float halfH = viewport_.size.y * std::abs(s.y) / 2.0f;
    return p.x >= c.x - halfW && p.x <= c.x + halfW && p.y >= c.y - halfH && p.y <= c.y + halfH;
}

namespace {
// Walks depth first and lets each later hit overwrite best, so a nested list wins over the one
// around it. A hidden object cuts off its whole subtree.
void topmostView(const ScreenObject& o, Vec2 p, const Scene& scene, ScrollView*& best) {
    if (!o.activeSelf() || scene.isPendingDestroy(o)) {
        return;
    }
    if (auto* view = o.getBehaviour<ScrollView>(); view != nullptr && view->contains(p)) {
        best = view;
    }
    for (const auto& c : o.children()) {
        topmostView(*c, p, scene, best);
    }
}

// Compares addresses without dereferencing view, which may be gone. It must not be null, or an
// object without a list would match.
bool stillThere(const ScreenObject& o, const ScrollView* view, const Scene& scene) {
    if (!o.activeSelf() || scene.isPendingDestroy(o)) {
        return false;
    }
    if (o.getBehaviour<ScrollView>() == view) {
        return true;
    }
    return std::any_of(o.children().begin(), o.children().end(),
                       [&](const auto& c) { return stillThere(*c, view, scene); });
}
}  // namespace

ScrollView* scrollViewAt(const Scene& scene, Vec2 canvasPoint) {
    ScrollView* best = nullptr;
    for (const auto& root : scene.roots()) {
        topmostView(*root, canvasPoint, scene, best);
    }
    return best;
}

bool ScrollInput::wheel(const Scene& scene, Vec2 canvasPoint, float notches) {
    ScrollView* view = scrollViewAt(scene, canvasPoint);
    if (view == nullptr) {
        return false;
    }
    view->scrollBy(-notches * kRowsPerNotch * view->pitch());
    return true;
}

void ScrollInput::press(const Scene& scene, Vec2 canvasPoint) {
    target_ = scrollViewAt(scene, canvasPoint);
    start_ = canvasPoint;
    last_ = canvasPoint;
    dragging_ = false;
}

ScrollView* ScrollInput::pressed(const Scene& scene) const {
    if (target_ == nullptr) {
        return nullptr;
    }
    for (const auto& root : scene.roots()) {
        if (stillThere(*root, target_, scene)) {
            return target_;
        }
    }
    return nullptr;
}

bool ScrollInput::move(const Scene& scene, Vec2 canvasPoint) {
    ScrollView* view = pressed(scene);
    if (view == nullptr) {
        return false;
    }
    // Only vertical travel from the press point counts. last_ stays at that point until the
    // threshold is passed, so the first drag step includes the whole distance.
    if (!dragging_ && std::abs(canvasPoint.y - start_.y) < kDragThreshold) {
        return false;
    }
    dragging_ = true;
    const float scale = view->viewport().worldScale().y;
    // Dividing by the scale turns canvas distance into list units: 20 down at scale 0.5 scrolls by
    // -40, towards the top.
    view->scrollBy(-(canvasPoint.y - last_.y) / (scale != 0.0f ? scale : 1.0f));
    last_ = canvasPoint;
    return true;
}

bool ScrollInput::release() {
    const bool wasDrag = dragging_;
    target_ = nullptr;
    dragging_ = false;
    return wasDrag;
}

}  // namespace kl
