#pragma once
// Percent-decoding of a URL part ("%2F" -> "/"), as the store and the app both read it.

#include <optional>
#include <string>
#include <string_view>

#include "common/hex_digit.h"

namespace kl {

// The decoded text, or none when a '%' is not followed by two hexadecimal digits. '+' stays
// a '+': only form bodies write spaces that way.
inline std::optional<std::string> percentDecoded(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            out += raw[i];
            continue;
        }
        if (i + 2 >= raw.size()) {
            return std::nullopt;
        }
        const int high = hexDigitValue(raw[i + 1]);
        const int low = hexDigitValue(raw[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

}  // namespace kl
