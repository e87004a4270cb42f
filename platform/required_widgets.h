#pragma once
// The widgets a screen's controller needs from its template, checked when the screen is
// made, so that a template without one fails there, naming it, instead of leaving the
// controller a null widget.

#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/screen_object.h"

namespace kl {

// Fails with "<screen> template lacks widget '<name>'" for the first of `names` that is not
// a descendant of `root`.
std::expected<void, std::string> requireWidgets(const ScreenObject& root, std::string_view screen,
                                                std::initializer_list<const char*> names);

}  // namespace kl
