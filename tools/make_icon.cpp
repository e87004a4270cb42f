// knightline-make-icon: draws the desktop icon with the game's renderer (a white knight on a
// corner of the game's board, on a dark rounded tile) and writes it in the sizes of the
// hicolor icon theme: <out>/hicolor/<N>x<N>/apps/knightline.png. The committed icons under
// packaging/icons/ come from this program:
//     build/bin/knightline-make-icon packaging/icons

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/sdl/sdl_platform.h"
#include "tools/picture_file.h"

using namespace kl;

namespace {

using nlohmann::json;

// The game's own colours: the ads' card and accent, the board's squares.
const char* kTile = "#121821";
const char* kAccent = "#2EBD6B";
const char* kLight = "#E9EDF0";
const char* kDark = "#7C98AB";

// The icon is the canvas' middle square, 1080 x 1080 units around (540, 960).
constexpr double kCentreY = 960;

json node(const std::string& name, double x, double y, double w, double h) {
    return {{"name", name}, {"pos", {x - 540, y - 960}}, {"size", {w, h}}};
}
json box(const std::string& name, double x, double y, double w, double h, const char* colour,
         double radius = 0) {
    json n = node(name, x, y, w, h);
    n["image"] = {{"color", colour}, {"radius", radius}};
    return n;
}

// The icon over a plain background; drawn once over black and once over white, the two
// pictures give each pixel's opacity.
json icon(const char* background) {
    json children = json::array();
    children.push_back(box("Tile", 540, kCentreY, 1000, 1000, kTile, 200));
    constexpr double kSquare = 250;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            children.push_back(box("Square" + std::to_string(r) + std::to_string(c),
                                   540 + (c - 1) * kSquare, kCentreY - 30 + (r - 1) * kSquare,
                                   kSquare, kSquare, (r + c) % 2 == 0 ? kLight : kDark));
        }
    }
    children.push_back(box("Stripe", 540, kCentreY + 400, 750, 36, kAccent, 18));
    json knight = node("Knight", 540, kCentreY - 50, 700, 700);
    knight["image"] = {{"picture", "piece/white/knight"}};
    children.push_back(std::move(knight));
    json root = {{"name", "Icon"}, {"pos", {540, 960}}, {"size", {1080, 1920}}};
    root["image"] = {{"color", background}};
    root["children"] = std::move(children);
    return root;
}

// The picture's middle `side` x `side` square, one colour per pixel.
std::vector<SDL_Color> drawSquare(SdlPlatform& platform, const json& tree, int side, int height) {
    static int count = 0;
    const std::string name = "Icon" + std::to_string(++count);
    for (const auto& r : platform.scene.roots()) {
        platform.scene.destroy(*r);
    }
    platform.scene.flushDestroyed();
    if (!platform.templates.add(name, tree.dump()) || platform.scene.instantiate(name) == nullptr) {
        std::fprintf(stderr, "template: %s\n", platform.templates.lastError().c_str());
        return {};
    }
    platform.render();
    std::vector<SDL_Color> out;
    out.reserve(static_cast<std::size_t>(side * side));
    const int top = (height - side) / 2;
    for (int y = top; y < top + side; ++y) {
        for (int x = 0; x < side; ++x) {
            out.push_back(platform.pixel(x, y).value_or(SDL_Color{}));
        }
    }
    return out;
}

// Over black a pixel shows a * colour, over white a * colour + (1 - a) * 255.
bool drawIcon(int side, const std::string& path) {
    SdlOptions options;
    options.offscreen = true;
    options.virtualTime = true;
    options.width = side;
    // The canvas is 9:16; the nearest whole height keeps its units square to a fraction of
    // a percent.
    const int height = static_cast<int>(std::lround(side * 16.0 / 9.0));
    options.height = height;
    auto made = SdlPlatform::create(std::move(options));
    if (!made) {
        std::fprintf(stderr, "knightline-make-icon: %s\n", made.error().c_str());
        return false;
    }
    SdlPlatform& platform = **made;
    const std::vector<SDL_Color> black = drawSquare(platform, icon("#000000"), side, height);
    const std::vector<SDL_Color> white = drawSquare(platform, icon("#FFFFFF"), side, height);
    if (black.empty() || white.empty()) {
        return false;
    }
    SurfacePtr out(SDL_CreateRGBSurfaceWithFormat(0, side, side, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!out) {
        return false;
    }
    for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(out->pixels) + y * out->pitch);
        for (int x = 0; x < side; ++x) {
            const SDL_Color b = black[static_cast<std::size_t>(y * side + x)];
            const SDL_Color w = white[static_cast<std::size_t>(y * side + x)];
            const int alpha = std::clamp(255 - (w.g - b.g), 0, 255);
            auto unmix = [alpha](Uint8 overBlack) {
                return static_cast<Uint8>(
                    alpha == 0 ? 0 : std::min(255, (overBlack * 255 + alpha / 2) / alpha));
            };
            row[x] = SDL_MapRGBA(out->format, unmix(b.r), unmix(b.g), unmix(b.b),
                                 static_cast<Uint8>(alpha));
        }
    }
    return writePicture(*out, path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: knightline-make-icon OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string out = argv[1];
    bool ok = true;
    for (int side : {32, 48, 64, 128, 256}) {
        const std::string size = std::to_string(side) + "x" + std::to_string(side);
        ok = drawIcon(side, out + "/hicolor/" + size + "/apps/knightline.png") && ok;
    }
    return ok ? 0 : 1;
}
