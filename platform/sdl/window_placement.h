#pragma once
// Where a new window opens, so that two or more windows of the app on one machine (two
// devices side by side) do not open on top of each other. Each window holds a numbered
// slot while it is open: a lock file in the user's runtime folder, released by the system
// when the process ends however it ends. The first free number is the window's slot.

#include <SDL.h>

#include <optional>
#include <string>

#include "common/unique_fd.h"

namespace kl {

class WindowSlot {
  public:
    // The first free slot under `directory` (empty: $XDG_RUNTIME_DIR, else the temporary
    // folder), held until this goes; slot 0 when no lock file can be made.
    static WindowSlot claim(const std::string& directory);
    // Slot 0, holding no lock (an offscreen picture).
    WindowSlot() = default;

    int index() const { return index_; }

  private:
    WindowSlot(int index, UniqueFd lock) : index_(index), lock_(std::move(lock)) {}
    int index_ = 0;
    UniqueFd lock_;
};

// The top-left corner of a `size` window in slot `slot` on a display whose usable area is
// `usable`. Slot 0 is centred; the next slots stand beside it, right then left, for as
// long as whole windows fit; the slots beyond those cascade down and right from the centre.
SDL_Point windowPosition(int slot, const SDL_Rect& usable, int width, int height);

}  // namespace kl
