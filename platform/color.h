#pragma once
// An RGBA colour; parsed from HTML notation ("#RRGGBB" or "#RRGGBBAA").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kl {

struct Color {
    std::uint8_t r = 255;
    std::uint8_t g = 255;
    std::uint8_t b = 255;
    std::uint8_t a = 255;

    static std::optional<Color> fromHtml(std::string_view text);
    std::string toHtml() const;  // "#RRGGBBAA"
    friend bool operator==(const Color&, const Color&) = default;

    static constexpr Color white() { return {255, 255, 255, 255}; }
};

}  // namespace kl
