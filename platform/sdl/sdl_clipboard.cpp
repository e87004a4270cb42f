/*
 * Puts text on the system clipboard, mapping SDL's zero to true.
 */
#include "platform/sdl/sdl_clipboard.h"

#include <SDL.h>

namespace kl {

bool SdlClipboard::setText(const std::string& text) {
    return SDL_SetClipboardText(text.c_str()) == 0;
}

}  // namespace kl
