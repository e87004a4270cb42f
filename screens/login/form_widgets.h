#pragma once
// Small reads and writes of the login screen's widgets that may be missing from a template.

#include <string>

#include "platform/screen_object.h"

namespace kl::login_form {

inline std::string textOf(const ScreenObject* input) {
    return input != nullptr && input->textInput ? input->textInput->text : std::string();
}

inline void clearInput(ScreenObject* input) {
    if (input != nullptr && input->textInput) {
        input->textInput->text.clear();
    }
}

inline void show(ScreenObject* object, bool shown) {
    if (object != nullptr) {
        object->setActive(shown);
    }
}

inline bool showing(const ScreenObject* object) {
    return object != nullptr && object->activeSelf();
}

}  // namespace kl::login_form
