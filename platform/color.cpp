/*
 * Converts colours between HTML notation and four 8-bit channels; malformed text gives nullopt.
 */
#include "platform/color.h"

#include <cstdio>

#include "common/hex_digit.h"

namespace kl {

std::optional<Color> Color::fromHtml(std::string_view text) {
    if (text.empty() || text[0] != '#') {
        return std::nullopt;
    }
    text.remove_prefix(1);
    if (text.size() != 6 && text.size() != 8) {
        return std::nullopt;
    }
    // Alpha starts opaque because six digits fill only the first three channels.
    std::uint8_t channels[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = hexDigitValue(text[i]);
        const int lo = hexDigitValue(text[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        // For "8F" this is 8 * 16 + 15 = 143.
        channels[i / 2] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return Color{channels[0], channels[1], channels[2], channels[3]};
}

std::string Color::toHtml() const {
    // Nine characters and the terminator fill it exactly.
    char buffer[10];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", r, g, b, a);
    return buffer;
}

}  // namespace kl
