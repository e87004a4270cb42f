#pragma once
// Notices that are only remembered, for tests and the headless backend. The window is in
// front until a test says otherwise.

#include <string>
#include <vector>

#include "platform/notices.h"

namespace kl {

class RecordingNotices final : public Notices {
  public:
    struct Notice {
        std::string text;
        bool withSound;
        friend bool operator==(const Notice&, const Notice&) = default;
    };

    bool notify(const std::string& text, bool withSound) override {
        if (inFront) {
            return false;
        }
        given.push_back({text, withSound});
        return true;
    }

    bool inFront = true;
    std::vector<Notice> given;
};

}  // namespace kl
