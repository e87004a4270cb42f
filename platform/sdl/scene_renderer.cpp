/*
 * Walks a scene's object tree and draws it through SDL, turning canvas units into output pixels
 * with the mapping it is given. A frame first clears as little as it can, then gathers the centres
 * of all pieces, then draws depth first, so later siblings cover earlier ones. Opacity and tint
 * travel down the tree by value, while the scene, mapping, input and piece centres are members
 * that the frame sets up before the helpers read them. The text and piece caches are told at the
 * end that the frame is over.
 */
#include "platform/sdl/scene_renderer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>

namespace kl {

namespace {

std::uint8_t channel(std::uint8_t v, float f) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v * f), 0L, 255L));
}

SDL_Color shade(Color c, float alpha, float tint) {
    return {channel(c.r, tint), channel(c.g, tint), channel(c.b, tint), channel(c.a, alpha)};
}

std::size_t codePoints(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so a letter
        // stored in two bytes counts once.
        if ((c & 0xC0) != 0x80) {
            ++n;
        }
    }
    return n;
}

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
    // Rectangles that do not meet give a size of zero, never a negative one.
    return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

bool isPiecePicture(const Image& image) {
    return image.enabled && image.picture.rfind("piece/", 0) == 0 &&
           image.picture.find("/none") == std::string::npos;
}

}  // namespace

SceneRenderer::SceneRenderer(SDL_Renderer* renderer, const std::string& fontDirectory)
    : renderer_(renderer),
      shapes_(renderer),
      text_(renderer, fontDirectory + "/DejaVuSans.ttf", fontDirectory + "/DejaVuSans-Bold.ttf"),
      pieces_(renderer, text_) {}

void SceneRenderer::render(const Scene& scene, const CanvasMapping& mapping,
                           const RenderInput& input) {
    // Borrowed for this call only and set back to null at the end; the tree walks below
    // dereference it.
    scene_ = &scene;
    mapping_ = mapping;
    input_ = input;
    // The bars lie outside the viewport, so a clip still set would cut them off.
    SDL_RenderSetClipRect(renderer_, nullptr);
    clearOutput(scene);
    restoreClip();

    // Gathered over the whole scene before anything is drawn, because a marker may come earlier in
    // the tree than the piece it sits on.
    pieceCentres_.clear();
    for (const auto& root : scene.roots()) {
        collectPieces(*root);
    }
    for (const auto& root : scene.roots()) {
        drawObject(*root, {});
    }

    SDL_RenderSetClipRect(renderer_, nullptr);
    text_.endFrame();
    pieces_.endFrame();
    scene_ = nullptr;
}

void SceneRenderer::clearOutput(const Scene& scene) {
    // Roots are asked in drawing order and the first definite answer wins. No value means the root
    // draws nothing, so the next one is asked; a scene that draws nothing gets the full clear.
    const bool covered = [&] {
        for (const auto& root : scene.roots()) {
            if (const std::optional<bool> r = opensWithCover(*root, 1.0f)) {
                return *r;
            }
        }
        return false;
    }();
    if (!covered) {
        SDL_SetRenderDrawColor(renderer_, kBarColour.r, kBarColour.g, kBarColour.b, kBarColour.a);
        SDL_RenderClear(renderer_);
        return;
    }
    // Only the bars around the viewport: the software renderer writes every cleared pixel.
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    // An output of 1000 x 800 with a viewport 450 wide at x 275 gets a left bar of 275 and a right
    // bar from 725, also 275 wide; the top and bottom bars have no height.
    const PixelRect& v = mapping_.viewportPixels();
    shapes_.fillRect({0, 0, w, v.y}, kBarColour);
    shapes_.fillRect({0, v.y + v.h, w, h - v.y - v.h}, kBarColour);
    shapes_.fillRect({0, v.y, v.x, v.h}, kBarColour);
    shapes_.fillRect({v.x + v.w, v.y, w - v.x - v.w, v.h}, kBarColour);
}

std::optional<bool> SceneRenderer::opensWithCover(const ScreenObject& o, float alpha) const {
    // These early exits mirror those of drawObject and must stay in step with them: if this walk
    // counts a cover that drawObject skips, the clear is left out and old pixels stay visible.
    if (!o.activeSelf() || scene_->isPendingDestroy(o)) {
        return std::nullopt;
    }
    alpha *= o.alpha;
    const Vec3 scale = o.worldScale();
    if (alpha <= 0.002f || scale.x == 0.0f || scale.y == 0.0f) {
        return std::nullopt;
    }
    if (o.button || o.textInput || o.label) {
        return false;  // drawn shaded or as text: not a plain cover
    }
    if (o.image && o.image->enabled) {
        const Image& image = *o.image;
        // Markers and pieces leave parts of their box unpainted, so they cannot stand in for a
        // clear.
        const bool plain = image.picture != "marker" && image.picture.rfind("piece/", 0) != 0;
        const PixelRect box = boxOf(o);
        const PixelRect& v = mapping_.viewportPixels();
        // Judged after rounding, as the drawing does it: an opacity of 0.999 still becomes 255,
        // and a corner radius of 0.4 pixels counts as square.
        return plain && shade(image.color, alpha, 1.0f).a == 255 &&
               std::lround(image.cornerRadius * mapping_.scaleY()) <= 0 && box.x <= v.x &&
               box.y <= v.y && box.x + box.w >= v.x + v.w && box.y + box.h >= v.y + v.h;
    }
    for (const auto& c : o.children()) {
        if (const std::optional<bool> r = opensWithCover(*c, alpha)) {
            return r;
        }
    }
    return std::nullopt;
}

PixelRect SceneRenderer::boxOf(const ScreenObject& o) const {
    const Vec3 p = o.position();
    const Vec3 scale = o.worldScale();
    // The absolute value keeps the size positive for a mirrored object: size 100 at scale -2 gives
    // 200.
    const Vec2 size{o.size.x * std::abs(scale.x), o.size.y * std::abs(scale.y)};
    return mapping_.snap({p.x, p.y}, size);
}

// Opacity is not looked at here, so a piece faded to nothing still turns a marker on its square
// into a capture ring.
void SceneRenderer::collectPieces(const ScreenObject& o) {
    if (!o.activeSelf() || scene_->isPendingDestroy(o)) {
        return;
    }
    if (o.image && isPiecePicture(*o.image)) {
        const Vec3 p = o.position();
        pieceCentres_.push_back({p.x, p.y});
    }
    for (const auto& c : o.children()) {
        collectPieces(*c);
    }
}

void SceneRenderer::setClip(const PixelRect& r) {
    // Cut to the viewport, so that a field reaching past it cannot paint on the bars.
    const PixelRect clip = intersect(r, mapping_.viewportPixels());
    const SDL_Rect rect{clip.x, clip.y, clip.w, clip.h};
    SDL_RenderSetClipRect(renderer_, &rect);
}

void SceneRenderer::restoreClip() {
    const PixelRect& v = mapping_.viewportPixels();
    const SDL_Rect rect{v.x, v.y, v.w, v.h};
    SDL_RenderSetClipRect(renderer_, &rect);
}

// The style is a copy, so changes made for this object reach its children but not its siblings.
// Each early return skips the whole subtree.
void SceneRenderer::drawObject(const ScreenObject& o, Style style) {
    if (!o.activeSelf() || scene_->isPendingDestroy(o)) {
        return;
    }
    // Opacities multiply down the tree: 0.5 inside 0.5 draws at 0.25.
    style.alpha *= o.alpha;
    if (style.alpha <= 0.002f) {
        return;
    }
    const Vec3 scale = o.worldScale();
    if (scale.x == 0.0f || scale.y == 0.0f) {
        return;
    }
    if (o.button) {
        // Changed before anything is drawn, so the button's picture, its text and its children all
        // dim or darken together.
        if (!o.button->interactable) {
            style.alpha *= 0.45f;
        }
        if (input_.pressed == &o) {
            style.tint *= 0.8f;
        }
    }

    const PixelRect box = boxOf(o);
    const float textScale = std::abs(scale.y);

    if (o.textInput && o.textInput->focused) {
        // A focus ring just outside the field.
        const int pad = std::max(2, static_cast<int>(std::lround(6 * mapping_.scaleY())));
        const float radius = o.image ? o.image->cornerRadius : 0.0f;
        // A filled shape painted before the field's own picture, which then covers the middle and
        // leaves a rim. The radius grows by the same pad to keep the corners parallel.
        shapes_.fillRoundedRect({box.x - pad, box.y - pad, box.w + 2 * pad, box.h + 2 * pad},
                                static_cast<int>(std::lround(radius * mapping_.scaleY())) + pad,
                                shade(*Color::fromHtml("#4DA3FF"), style.alpha, 1.0f));
    }
    if (o.image && o.image->enabled) {
        drawImage(o, *o.image, box, style);
    }
    // A field's label only lends its font, colour and alignment to the typed text, so it is not
    // drawn as a label as well.
    if (o.textInput) {
        drawInput(o, *o.textInput, box, textScale, style);
    } else if (o.label) {
        drawLabel(*o.label, box, textScale, style);
    }

    for (const auto& c : o.children()) {
        drawObject(*c, style);
    }
}

void SceneRenderer::drawImage(const ScreenObject& o, const Image& image, const PixelRect& box,
                              Style style) {
    const std::string& picture = image.picture;
    if (picture == "marker") {
        return drawMarker(o, image, box, style);
    }
    if (picture.rfind("piece/", 0) == 0) {
        // The search starts just after "piece/". In "piece/white/pawn" the slash is at 11, which
        // gives the colour "white" and the kind "pawn"; with no second slash nothing is drawn.
        const std::size_t slash = picture.find('/', 6);
        if (slash == std::string::npos) {
            return;
        }
        const std::string_view name(picture);
        // Only the alpha of the image's colour is used. White keeps the piece's own colours, and
        // the tint can still darken them.
        pieces_.draw(name.substr(6, slash - 6), name.substr(slash + 1), box,
                     shade({255, 255, 255, image.color.a}, style.alpha, style.tint));
        return;
    }
    const int radius = static_cast<int>(std::lround(image.cornerRadius * mapping_.scaleY()));
    shapes_.fillRoundedRect(box, radius, shade(image.color, style.alpha, style.tint));
}

void SceneRenderer::drawMarker(const ScreenObject& o, const Image& image, const PixelRect& box,
                               Style style) {
    const Vec3 p = o.position();
    const float half = o.size.x / 2.0f;
    // A piece counts when its centre lies strictly within half the marker's width on both axes: a
    // marker 100 wide at x 300 takes one at 349 but not at 350.
    const bool capture = std::any_of(pieceCentres_.begin(), pieceCentres_.end(), [&](Vec2 c) {
        return std::abs(c.x - p.x) < half && std::abs(c.y - p.y) < half;
    });
    const SDL_Color c = shade(image.color, style.alpha, style.tint);
    const int cx = box.x + box.w / 2, cy = box.y + box.h / 2;
    const int side = std::min(box.w, box.h);
    // For a side of 100 the ring gets 94 and a thickness of 9, the disc 30. The minimum of 2 keeps
    // the ring visible on small boards.
    if (capture) {
        shapes_.ring(cx, cy, side * 94 / 100, std::max(2, side / 11), c);
    } else {
        shapes_.fillDisc(cx, cy, side * 30 / 100, c);
    }
}

void SceneRenderer::drawLabel(const Label& label, const PixelRect& box, float scale, Style style) {
    if (label.text.empty()) {
        return;
    }
    const int pixelSize = static_cast<int>(std::lround(label.fontSize * mapping_.scaleY() * scale));
    if (pixelSize <= 0) {
        return;
    }
    const TextCache::Text t =
        text_.text(label.text, pixelSize, label.bold, std::max(0, box.w), label.align);
    if (t.texture == nullptr) {
        return;
    }
    // Centred unless the alignment says otherwise; text wider than the box then sticks out equally
    // on both sides.
    int x = box.x + (box.w - t.w) / 2;
    if (label.align == TextAlign::Left) {
        x = box.x;
    }
    if (label.align == TextAlign::Right) {
        x = box.x + box.w - t.w;
    }
    const SDL_Rect dst{x, box.y + (box.h - t.h) / 2, t.w, t.h};
    const SDL_Color c = shade(label.color, style.alpha, style.tint);
    // The cache is asked for text without a colour, so the colour goes onto the texture right
    // before the copy.
    SDL_SetTextureColorMod(t.texture, c.r, c.g, c.b);
    SDL_SetTextureAlphaMod(t.texture, c.a);
    SDL_RenderCopy(renderer_, t.texture, nullptr, &dst);
}

void SceneRenderer::drawInput(const ScreenObject& o, const TextInput& input, const PixelRect& box,
                              float scale, Style style) {
    const Label base =
        o.label ? *o.label : Label{"", *Color::fromHtml("#1B2330"), 44, false, TextAlign::Left};
    const int pixelSize = static_cast<int>(std::lround(base.fontSize * mapping_.scaleY() * scale));
    if (pixelSize <= 0) {
        return;
    }
    const int pad = static_cast<int>(std::lround(28 * mapping_.scaleX() * scale));
    // At a horizontal scale of 0.5 the pad is 14 pixels, so a box 300 wide leaves 272 for text. A
    // narrower box stops at zero.
    const PixelRect inner{box.x + pad, box.y, std::max(0, box.w - 2 * pad), box.h};

    std::string shown;
    if (input.password) {
        // One bullet per character rather than per byte, so accented letters do not lengthen the
        // row. The password itself never goes to the text cache.
        for (std::size_t i = codePoints(input.text); i > 0; --i) {
            shown += "\u2022";
        }
    } else {
        shown = input.text;
    }
    const bool placeholder = shown.empty();
    const std::string& line = placeholder ? input.placeholder : shown;
    const int lineH = text_.lineHeight(pixelSize, base.bold);
    const int width = line.empty() ? 0 : text_.measure(line, pixelSize, base.bold);
    // Long text keeps its end (where the caret is) in view.
    int x = inner.x;
    // Overflow overrides the alignment. With inner.x 10, a width of 200 and text 260 wide, x is
    // -50: the line ends at 210 and the clip hides its first 60 pixels.
    if (width > inner.w) {
        x = inner.x + inner.w - width;
    } else if (base.align == TextAlign::Center) {
        x = inner.x + (inner.w - width) / 2;
    } else if (base.align == TextAlign::Right) {
        x = inner.x + inner.w - width;
    }
    const int y = box.y + (box.h - lineH) / 2;

    // Has to be paired with the restoreClip at the end, or everything drawn afterwards would be
    // confined to this field.
    setClip(inner);
    if (!line.empty()) {
        const TextCache::Text t = text_.text(line, pixelSize, base.bold, 0, TextAlign::Left);
        if (t.texture != nullptr) {
            const SDL_Color c =
                shade(base.color, style.alpha * (placeholder ? 0.45f : 1.0f), style.tint);
            SDL_SetTextureColorMod(t.texture, c.r, c.g, c.b);
            SDL_SetTextureAlphaMod(t.texture, c.a);
            const SDL_Rect dst{x, y, t.w, t.h};
            SDL_RenderCopy(renderer_, t.texture, nullptr, &dst);
        }
    }
    if (input.focused && input_.caretVisible) {
        // After text the caret stands at its end, held 2 pixels inside the right edge where the
        // clip would hide it: 208 instead of 210 in the case above. In an empty field it stands
        // where typing will begin.
        const int caretX = placeholder
                               ? (base.align == TextAlign::Center ? inner.x + inner.w / 2 : x)
                               : std::min(x + width, inner.x + inner.w - 2);
        const int caretW = std::max(2, pixelSize / 14);
        // With a line height of 50 the caret starts 5 pixels down and is 40 tall.
        shapes_.fillRect({caretX, y + lineH / 10, caretW, lineH * 8 / 10},
                         shade(base.color, style.alpha, 1.0f));
    }
    restoreClip();
}

}  // namespace kl
