/*
 * Numbers the windows open at once by advisory file locks and turns such a number into a screen
 * position. claim walks the lock files upward from 0 and keeps the first lock it gets inside the
 * returned WindowSlot; windowPosition is plain arithmetic on that number and touches no state.
 */
#include "platform/sdl/window_placement.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace kl {

namespace {
constexpr int kMostSlots = 64;
constexpr int kGap = 16;
constexpr int kCascadeStep = 40;

std::string slotDirectory(const std::string& directory) {
    if (!directory.empty()) {
        return directory;
    }
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime) {
        return runtime;
    }
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    return ec ? "/tmp" : temp.string();
}
}  // namespace

WindowSlot WindowSlot::claim(const std::string& directory) {
    const std::string folder = slotDirectory(directory);
    // The user's id keeps two users of one machine (a shared temporary folder) apart.
    const std::string stem = folder + "/knightline-window-" + std::to_string(::getuid()) + "-";
    for (int slot = 0; slot < kMostSlots; ++slot) {
        const std::string path = stem + std::to_string(slot) + ".lock";
        // Lock files stay behind on disk, so an existing file says nothing; only the lock marks a
        // slot as taken. O_CLOEXEC keeps a program started from here from inheriting the
        // descriptor and holding the slot on.
        UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd) {
            return WindowSlot(0, UniqueFd());
        }
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0) {
            return WindowSlot(slot, std::move(fd));
        }
    }
    return WindowSlot(0, UniqueFd());
}

// On a 1920x1080 area at (0, 0), a 600x900 window is centred at (660, 90) and one fits each way,
// since 660 / 616 is 1. Slot 1 gets x 1276, slot 2 x 44, and slot 3 cascades to (700, 130).
SDL_Point windowPosition(int slot, const SDL_Rect& usable, int width, int height) {
    const int centreX = usable.x + (usable.w - width) / 2;
    const int centreY = usable.y + std::max(0, (usable.h - height) / 2);
    // Whole windows beside the centred one: as many to the right as to the left.
    const int besideEachWay = std::max(0, (usable.w - width) / 2 / (width + kGap));
    const int side = std::max(0, slot);
    if (side == 0) {
        return {centreX, centreY};
    }
    if (side <= 2 * besideEachWay) {
        const int step = (side + 1) / 2;
        const int direction = side % 2 == 1 ? 1 : -1;
        return {centreX + direction * step * (width + kGap), centreY};
    }
    const int cascade = side - 2 * besideEachWay;
    const int rightmost = usable.x + std::max(0, usable.w - width);
    const int lowest = usable.y + std::max(0, usable.h - height);
    return {std::min(centreX + cascade * kCascadeStep, rightmost),
            std::min(centreY + cascade * kCascadeStep, lowest)};
}

}  // namespace kl
