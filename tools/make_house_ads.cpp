// knightline-make-ads: draws the project's own house ads with the game's renderer, fonts and
// colours, and writes them as PNG files: <out>/house-banner/*.png (the banner band),
// <out>/house-interstitial/*.png and <out>/test-rewarded/*.png (full screen). The committed
// pictures under assets/ads/ come from this program:
//     build/bin/knightline-make-ads assets/ads

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/sdl/sdl_platform.h"
#include "tools/picture_file.h"

using namespace kl;

namespace {

using nlohmann::json;

// Full-screen ads are drawn at two thirds of the design size: sharp enough on a phone,
// and a third of the texture memory.
constexpr int kWidth = 720;
constexpr int kHeight = 1280;
constexpr int kBannerHeight = 100;  // the bottom 150 design units

const char* kBackground = "#121821";
const char* kCard = "#1C2431";
const char* kAccent = "#2EBD6B";
const char* kMuted = "#9AA7B8";
const char* kGold = "#FFD54F";
const char* kLight = "#E9EDF0";
const char* kDark = "#7C98AB";

// A node at canvas position `at` (the template wants positions relative to the parent's
// centre; every node here hangs from a full-canvas root).
json node(const std::string& name, double x, double y, double w, double h) {
    return {{"name", name}, {"pos", {x - 540, y - 960}}, {"size", {w, h}}};
}
json box(const std::string& name, double x, double y, double w, double h, const char* colour,
         double radius = 0) {
    json n = node(name, x, y, w, h);
    n["image"] = {{"color", colour}, {"radius", radius}};
    return n;
}
json text(const std::string& name, double x, double y, double w, double h,
          const std::string& caption, int size, const char* colour, bool bold = true) {
    json n = node(name, x, y, w, h);
    n["label"] = {{"text", caption}, {"color", colour}, {"size", size}, {"bold", bold}};
    return n;
}
json piece(const std::string& name, double x, double y, double side, const std::string& kind) {
    json n = node(name, x, y, side, side);
    n["image"] = {{"picture", "piece/white/" + kind}};
    return n;
}
json root(json children, const char* colour = nullptr) {
    json r = {{"name", "Ad"}, {"pos", {540, 960}}, {"size", {1080, 1920}}};
    if (colour != nullptr) {
        r["image"] = {{"color", colour}};
    }
    r["children"] = std::move(children);
    return r;
}

// A small board corner, the game's own squares, behind a piece.
json boardCorner(double x, double y, double square) {
    json squares = json::array();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            squares.push_back(box("Square" + std::to_string(r) + std::to_string(c),
                                  x + (c - 1) * square, y + (r - 1) * square, square, square,
                                  (r + c) % 2 == 0 ? kLight : kDark));
        }
    }
    return squares;
}

struct Banner {
    std::string file;
    std::string kind;
    std::string line;
};

json banner(const Banner& b) {
    const double y = 1920 - 75;
    return root({
        box("Band", 540, y, 1080, 150, kCard),
        box("Stripe", 540, 1920 - 148, 1080, 4, kAccent),
        box("Tile", 85, y, 110, 110, kLight, 18),
        piece("Piece", 85, y, 104, b.kind),
        text("Line", 580, y - 16, 800, 60, b.line, 34, "#FFFFFF"),
        text("Brand", 580, y + 34, 800, 40, "Knightline", 28, kMuted, false),
        box("Badge", 1040, 1920 - 126, 56, 34, kGold, 8),
        text("BadgeText", 1040, 1920 - 126, 56, 34, "Ad", 22, kBackground),
    });
}

struct FullScreen {
    std::string file;
    std::string kind;
    std::string title;
    std::string line1;
    std::string line2;
    std::string tagline;
};

json fullScreen(const FullScreen& f) {
    json children = {
        box("Card", 540, 1000, 940, 1360, kCard, 40),
    };
    for (json& s : boardCorner(540, 640, 150)) {
        children.push_back(std::move(s));
    }
    children.push_back(piece("Piece", 540, 640, 190, f.kind));
    children.push_back(text("Title", 540, 940, 860, 120, f.title, 76, "#FFFFFF"));
    children.push_back(text("Line1", 540, 1060, 860, 70, f.line1, 44, kMuted, false));
    children.push_back(text("Line2", 540, 1130, 860, 70, f.line2, 44, kMuted, false));
    // A line, not a button: the only control on a full-screen ad is its close button.
    children.push_back(box("Rule", 540, 1330, 520, 6, kAccent, 3));
    children.push_back(text("Tagline", 540, 1420, 860, 90, f.tagline, 48, "#FFFFFF"));
    children.push_back(text("Brand", 540, 1600, 860, 60, "Knightline", 40, kGold));
    children.push_back(box("Badge", 120, 90, 96, 52, kGold, 12));
    children.push_back(text("BadgeText", 120, 90, 96, 52, "Ad", 32, kBackground));
    return root(std::move(children), kBackground);
}

bool draw(SdlPlatform& platform, const json& tree, const std::string& path, bool bandOnly) {
    // One template per picture, named after the file it becomes.
    const std::string name = "Ad " + path;
    for (const auto& r : platform.scene.roots()) {
        platform.scene.destroy(*r);
    }
    platform.scene.flushDestroyed();
    if (!platform.templates.add(name, tree.dump()) || platform.scene.instantiate(name) == nullptr) {
        std::fprintf(stderr, "template: %s\n", platform.templates.lastError().c_str());
        return false;
    }
    platform.render();
    const int top = bandOnly ? kHeight - kBannerHeight : 0;
    SurfacePtr out(
        SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight - top, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!out) {
        return false;
    }
    for (int y = top; y < kHeight; ++y) {
        auto* row =
            reinterpret_cast<Uint32*>(static_cast<Uint8*>(out->pixels) + (y - top) * out->pitch);
        for (int x = 0; x < kWidth; ++x) {
            const SDL_Color c = platform.pixel(x, y).value_or(SDL_Color{});
            row[x] = SDL_MapRGBA(out->format, c.r, c.g, c.b, 255);
        }
    }
    return writePicture(*out, path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: knightline-make-ads OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string out = argv[1];
    SdlOptions options;
    options.offscreen = true;
    options.virtualTime = true;
    options.width = kWidth;
    options.height = kHeight;
    auto made = SdlPlatform::create(std::move(options));
    if (!made) {
        std::fprintf(stderr, "knightline-make-ads: %s\n", made.error().c_str());
        return 1;
    }
    std::unique_ptr<SdlPlatform> platform = std::move(*made);

    // Each set speaks to a player about the game itself: playing, a friend by code, the
    // leaderboard.
    const std::vector<Banner> banners = {
        {"1-game", "king", "Chess for two: press Play, meet a player"},
        {"2-friend", "knight", "Play a friend: type the same game code"},
        {"3-leaderboard", "queen", "Win coins, climb the leaderboard"},
    };
    const std::vector<FullScreen> interstitials = {
        {"1-game", "king", "Chess for two", "Press Play to meet a player",
         "of your rank in seconds.", "90 seconds a turn"},
        {"2-friend", "knight", "Play a friend", "Both type the same game code", "and press Play.",
         "No coins at stake"},
        {"3-leaderboard", "queen", "Climb the ranks",
         "Each win brings 100 coins:", "from Beginner up to Pro.", "The leaderboard waits"},
    };
    const FullScreen rewarded{
        "1-test",   "king", "Test ad", "A rewarded test advertisement.", "There is no reward.",
        "Test unit"};

    bool ok = true;
    for (const Banner& b : banners) {
        ok = draw(*platform, banner(b), out + "/house-banner/" + b.file + ".png", true) && ok;
    }
    for (const FullScreen& f : interstitials) {
        ok =
            draw(*platform, fullScreen(f), out + "/house-interstitial/" + f.file + ".png", false) &&
            ok;
    }
    ok = draw(*platform, fullScreen(rewarded), out + "/test-rewarded/" + rewarded.file + ".png",
              false) &&
         ok;
    return ok ? 0 : 1;
}
