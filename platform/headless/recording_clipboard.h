#pragma once
// A clipboard that only remembers what was put on it, for tests and the headless backend.

#include <string>
#include <vector>

#include "platform/clipboard.h"

namespace kl {

class RecordingClipboard final : public Clipboard {
  public:
    bool setText(const std::string& text) override {
        texts.push_back(text);
        return true;
    }
    std::vector<std::string> texts;
};

}  // namespace kl
