#pragma once
// The system clipboard through SDL (the video subsystem must be up).

#include "platform/clipboard.h"

namespace kl {

class SdlClipboard final : public Clipboard {
  public:
    bool setText(const std::string& text) override;
};

}  // namespace kl
