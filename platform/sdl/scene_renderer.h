#pragma once
// Draws a scene onto an SDL renderer: the roots in order, parents before children, hidden
// objects and their subtrees skipped, opacity multiplied down the tree. Plain images are
// (rounded) rectangles, "piece/<white|black>/<kind>" pictures are chess glyphs, "marker"
// is a move dot (a ring when a piece stands on the square), labels and text inputs are
// text. A pressed button is drawn darker, a button that is not interactable dimmed.

#include <SDL.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/scene.h"
#include "platform/sdl/canvas_mapping.h"
#include "platform/sdl/piece_cache.h"
#include "platform/sdl/shape_cache.h"
#include "platform/sdl/text_cache.h"

namespace kl {

struct RenderInput {
    const ScreenObject* pressed = nullptr;  // the button the pointer is held down on
    bool caretVisible = true;               // blink phase of the focused input's caret
};

class SceneRenderer {
  public:
    // `fontDirectory` holds DejaVuSans.ttf and DejaVuSans-Bold.ttf.
    SceneRenderer(SDL_Renderer* renderer, const std::string& fontDirectory);

    // Clears the whole output to the bar colour and draws the scene inside the viewport.
    void render(const Scene& scene, const CanvasMapping& mapping, const RenderInput& input);
    bool fontsLoaded() const { return text_.fontsLoaded(); }

    // Colour of the output outside the viewport.
    static constexpr SDL_Color kBarColour{0, 0, 0, 255};

  private:
    struct Style {
        float alpha = 1.0f;
        float tint = 1.0f;  // multiplies red, green and blue
    };
    // Clears the output; only the bars when the frame opens with an opaque cover.
    void clearOutput(const Scene& scene);
    // Whether the first thing drawn from this subtree is an opaque plain rectangle over
    // the whole viewport; nothing when the subtree draws nothing.
    std::optional<bool> opensWithCover(const ScreenObject& o, float alpha) const;
    PixelRect boxOf(const ScreenObject& o) const;
    void drawObject(const ScreenObject& o, Style style);
    void drawImage(const ScreenObject& o, const Image& image, const PixelRect& box, Style style);
    void drawMarker(const ScreenObject& o, const Image& image, const PixelRect& box, Style style);
    void drawLabel(const Label& label, const PixelRect& box, float scale, Style style);
    void drawInput(const ScreenObject& o, const TextInput& input, const PixelRect& box, float scale,
                   Style style);
    void collectPieces(const ScreenObject& o);
    void setClip(const PixelRect& r);
    void restoreClip();

    SDL_Renderer* renderer_;
    ShapeCache shapes_;
    TextCache text_;
    PieceCache pieces_;  // after text_, whose fonts it uses
    CanvasMapping mapping_;
    RenderInput input_;
    const Scene* scene_ = nullptr;
    std::vector<Vec2> pieceCentres_;  // canvas centres of the pieces shown this frame
};

}  // namespace kl
