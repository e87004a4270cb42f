#include "platform/sdl/scene_renderer.h"

#include <algorithm>
#include <cmath>

namespace {

std::uint8_t channel(std::uint8_t v, float f) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(v * f), 0L, 255L));
}

SDL_Color shade(Color c, float alpha, float tint) {
    return {channel(c.r, tint), channel(c.g, tint), channel(c.b, tint), channel(c.a, alpha)};
}

// White pieces' outline glyphs start at U+2654 (king, queen, rook, bishop, knight, pawn);
// the filled set follows at U+265A.
int kindIndex(const std::string& kind) {
    static const char* const kKinds[] = {"king", "queen", "rook", "bishop", "knight", "pawn"};
    for (int i = 0; i < 6; ++i)
        if (kind == kKinds[i])
            return i;
    return -1;
}
constexpr std::uint32_t kOutlineKing = 0x2654;
constexpr std::uint32_t kFilledKing = 0x265A;

std::size_t codePoints(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80)
            ++n;
    return n;
}

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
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
      text_(renderer, fontDirectory + "/DejaVuSans.ttf", fontDirectory + "/DejaVuSans-Bold.ttf") {}

void SceneRenderer::render(const Scene& scene, const CanvasMapping& mapping,
                           const RenderInput& input) {
    scene_ = &scene;
    mapping_ = mapping;
    input_ = input;
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_SetRenderDrawColor(renderer_, kBarColour.r, kBarColour.g, kBarColour.b, kBarColour.a);
    SDL_RenderClear(renderer_);
    restoreClip();

    pieceCentres_.clear();
    for (const auto& root : scene.roots()) collectPieces(*root);
    for (const auto& root : scene.roots()) drawObject(*root, {});

    SDL_RenderSetClipRect(renderer_, nullptr);
    text_.endFrame();
    scene_ = nullptr;
}

void SceneRenderer::collectPieces(const ScreenObject& o) {
    if (!o.activeSelf() || scene_->isPendingDestroy(o))
        return;
    if (o.image && isPiecePicture(*o.image)) {
        const Vec3 p = o.position();
        pieceCentres_.push_back({p.x, p.y});
    }
    for (const auto& c : o.children()) collectPieces(*c);
}

void SceneRenderer::setClip(const PixelRect& r) {
    const PixelRect clip = intersect(r, mapping_.viewportPixels());
    const SDL_Rect rect{clip.x, clip.y, clip.w, clip.h};
    SDL_RenderSetClipRect(renderer_, &rect);
}

void SceneRenderer::restoreClip() {
    const PixelRect& v = mapping_.viewportPixels();
    const SDL_Rect rect{v.x, v.y, v.w, v.h};
    SDL_RenderSetClipRect(renderer_, &rect);
}

void SceneRenderer::drawObject(const ScreenObject& o, Style style) {
    if (!o.activeSelf() || scene_->isPendingDestroy(o))
        return;
    style.alpha *= o.alpha;
    if (style.alpha <= 0.002f)
        return;
    const Vec3 scale = o.worldScale();
    if (scale.x == 0.0f || scale.y == 0.0f)
        return;
    if (o.button) {
        if (!o.button->interactable)
            style.alpha *= 0.45f;
        if (input_.pressed == &o)
            style.tint *= 0.8f;
    }

    const Vec3 p = o.position();
    const Vec2 size{o.size.x * std::abs(scale.x), o.size.y * std::abs(scale.y)};
    const PixelRect box = mapping_.snap({p.x, p.y}, size);
    const float textScale = std::abs(scale.y);

    if (o.textInput && o.textInput->focused) {
        // A focus ring just outside the field.
        const int pad = std::max(2, static_cast<int>(std::lround(6 * mapping_.scaleY())));
        const float radius = o.image ? o.image->cornerRadius : 0.0f;
        shapes_.fillRoundedRect({box.x - pad, box.y - pad, box.w + 2 * pad, box.h + 2 * pad},
                                static_cast<int>(std::lround(radius * mapping_.scaleY())) + pad,
                                shade(*Color::fromHtml("#4DA3FF"), style.alpha, 1.0f));
    }
    if (o.image && o.image->enabled)
        drawImage(o, *o.image, box, style);
    if (o.textInput)
        drawInput(o, *o.textInput, box, textScale, style);
    else if (o.label)
        drawLabel(*o.label, box, textScale, style);

    for (const auto& c : o.children()) drawObject(*c, style);
}

void SceneRenderer::drawImage(const ScreenObject& o, const Image& image, const PixelRect& box,
                              Style style) {
    const std::string& picture = image.picture;
    if (picture == "marker")
        return drawMarker(o, image, box, style);
    if (picture.rfind("piece/", 0) == 0) {
        const std::size_t slash = picture.find('/', 6);
        if (slash == std::string::npos)
            return;
        drawPiece(picture.substr(6, slash - 6), picture.substr(slash + 1), box,
                  style.alpha * image.color.a / 255.0f, style.tint);
        return;
    }
    const int radius = static_cast<int>(std::lround(image.cornerRadius * mapping_.scaleY()));
    shapes_.fillRoundedRect(box, radius, shade(image.color, style.alpha, style.tint));
}

void SceneRenderer::drawPiece(const std::string& colour, const std::string& kind,
                              const PixelRect& box, float alpha, float tint) {
    const int index = kindIndex(kind);
    if (index < 0 || box.h <= 0)
        return;
    // One font size per square size, chosen so the king fills 80% of the square; all
    // pieces share the king's baseline, as in a printed diagram.
    const TextCache::Glyph* reference = text_.glyph(kFilledKing, 100);
    if (reference == nullptr || reference->ink.h <= 0)
        return;
    const int pixelSize =
        std::max(4, static_cast<int>(std::lround(100.0 * 0.80 * box.h / reference->ink.h)));
    const TextCache::Glyph* king = text_.glyph(kFilledKing, pixelSize);
    if (king == nullptr)
        return;
    const int top = box.y + box.h / 2 - king->ink.h / 2 - king->ink.y;
    auto draw = [&](const TextCache::Glyph* g, Color colour, float opacity, int dx, int dy) {
        if (g == nullptr)
            return;
        const SDL_Color c = shade(colour, opacity, tint);
        const int left = box.x + box.w / 2 - (g->ink.x + g->ink.w / 2);
        const SDL_Rect dst{left + dx, top - g->pad + dy, g->w, g->h};
        SDL_SetTextureColorMod(g->texture, c.r, c.g, c.b);
        SDL_SetTextureAlphaMod(g->texture, c.a);
        SDL_RenderCopy(renderer_, g->texture, nullptr, &dst);
    };
    const int drop = std::max(1, pixelSize / 36);
    if (colour == "white") {
        // The outline glyph over its own closed shape in white.
        const std::uint32_t cp = kOutlineKing + static_cast<std::uint32_t>(index);
        draw(text_.silhouette(cp, pixelSize, 0), {0, 0, 0, 70}, alpha, drop, 2 * drop);
        draw(text_.silhouette(cp, pixelSize, 0), {252, 250, 244, 255}, alpha, 0, 0);
        draw(text_.glyph(cp, pixelSize), {30, 34, 40, 255}, alpha, 0, 0);
    } else {
        // The filled glyph in a dark colour, with a light rim around it; its inner lines
        // show the rim's colour.
        const std::uint32_t cp = kFilledKing + static_cast<std::uint32_t>(index);
        const int rim = std::max(1, pixelSize / 48);
        draw(text_.silhouette(cp, pixelSize, rim), {0, 0, 0, 70}, alpha, drop, 2 * drop);
        draw(text_.silhouette(cp, pixelSize, rim), {214, 220, 226, 255}, alpha, 0, 0);
        draw(text_.glyph(cp, pixelSize), {36, 40, 47, 255}, alpha, 0, 0);
    }
}

void SceneRenderer::drawMarker(const ScreenObject& o, const Image& image, const PixelRect& box,
                               Style style) {
    const Vec3 p = o.position();
    const float half = o.size.x / 2.0f;
    const bool capture = std::any_of(pieceCentres_.begin(), pieceCentres_.end(), [&](Vec2 c) {
        return std::abs(c.x - p.x) < half && std::abs(c.y - p.y) < half;
    });
    const SDL_Color c = shade(image.color, style.alpha, style.tint);
    const int cx = box.x + box.w / 2, cy = box.y + box.h / 2;
    const int side = std::min(box.w, box.h);
    if (capture)
        shapes_.ring(cx, cy, side * 94 / 100, std::max(2, side / 11), c);
    else
        shapes_.fillDisc(cx, cy, side * 30 / 100, c);
}

void SceneRenderer::drawLabel(const Label& label, const PixelRect& box, float scale, Style style) {
    if (label.text.empty())
        return;
    const int pixelSize = static_cast<int>(std::lround(label.fontSize * mapping_.scaleY() * scale));
    if (pixelSize <= 0)
        return;
    const TextCache::Text t =
        text_.text(label.text, pixelSize, label.bold, std::max(0, box.w), label.align);
    if (t.texture == nullptr)
        return;
    int x = box.x + (box.w - t.w) / 2;
    if (label.align == TextAlign::Left)
        x = box.x;
    if (label.align == TextAlign::Right)
        x = box.x + box.w - t.w;
    const SDL_Rect dst{x, box.y + (box.h - t.h) / 2, t.w, t.h};
    const SDL_Color c = shade(label.color, style.alpha, style.tint);
    SDL_SetTextureColorMod(t.texture, c.r, c.g, c.b);
    SDL_SetTextureAlphaMod(t.texture, c.a);
    SDL_RenderCopy(renderer_, t.texture, nullptr, &dst);
}

void SceneRenderer::drawInput(const ScreenObject& o, const TextInput& input, const PixelRect& box,
                              float scale, Style style) {
    const Label base =
        o.label ? *o.label : Label{"", *Color::fromHtml("#1B2330"), 44, false, TextAlign::Left};
    const int pixelSize = static_cast<int>(std::lround(base.fontSize * mapping_.scaleY() * scale));
    if (pixelSize <= 0)
        return;
    const int pad = static_cast<int>(std::lround(28 * mapping_.scaleX() * scale));
    const PixelRect inner{box.x + pad, box.y, std::max(0, box.w - 2 * pad), box.h};

    std::string shown;
    if (input.password) {
        for (std::size_t i = codePoints(input.text); i > 0; --i) shown += "\u2022";
    } else {
        shown = input.text;
    }
    const bool placeholder = shown.empty();
    const std::string& line = placeholder ? input.placeholder : shown;
    const int lineH = text_.lineHeight(pixelSize, base.bold);
    const int width = line.empty() ? 0 : text_.measure(line, pixelSize, base.bold);
    // Long text keeps its end (where the caret is) in view.
    int x = inner.x;
    if (width > inner.w)
        x = inner.x + inner.w - width;
    else if (base.align == TextAlign::Center)
        x = inner.x + (inner.w - width) / 2;
    else if (base.align == TextAlign::Right)
        x = inner.x + inner.w - width;
    const int y = box.y + (box.h - lineH) / 2;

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
        const int caretX = placeholder
                               ? (base.align == TextAlign::Center ? inner.x + inner.w / 2 : x)
                               : std::min(x + width, inner.x + inner.w - 2);
        const int caretW = std::max(2, pixelSize / 14);
        shapes_.fillRect({caretX, y + lineH / 10, caretW, lineH * 8 / 10},
                         shade(base.color, style.alpha, 1.0f));
    }
    restoreClip();
}
