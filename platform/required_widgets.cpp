/*
 * Searches below the root for the names in list order and stops at the first miss; the root's own
 * name does not count.
 */
#include "platform/required_widgets.h"

namespace kl {

std::expected<void, std::string> requireWidgets(const ScreenObject& root, std::string_view screen,
                                                std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (root.findDescendant(name) == nullptr) {
            return std::unexpected(std::string(screen) + " template lacks widget '" + name + "'");
        }
    }
    return {};
}

}  // namespace kl
