#pragma once
// The system clipboard, as far as the screens use it: putting a text on it.

#include <string>

namespace kl {

class Clipboard {
  public:
    virtual ~Clipboard() = default;
    // Replaces the clipboard's content with `text` (UTF-8). False when the system refused.
    virtual bool setText(const std::string& text) = 0;
};

}  // namespace kl
