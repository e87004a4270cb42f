/*
 * Converts between JSON string literals and the UTF-8 text they stand for. Decoding resolves
 * escapes without checking them, so it needs text that has already been validated; encoding
 * accepts any bytes and escapes only quotes, backslashes and control characters.
 */
#include "common/hex_digit.h"
#include "store/json_scan.h"
#include "store/json_text.h"
#include "store/utf8.h"

namespace kl::store {

namespace {

// Picks the shortest form for the code: 0xE9 takes two bytes, 0xC0 | 3 and 0x80 | 0x29, giving C3
// A9.
void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

unsigned hex4(std::string_view text) {
    unsigned unit = 0;
    for (char c : text.substr(0, 4)) {
        unit = unit * 16 + static_cast<unsigned>(kl::hexDigitValue(c));
    }
    return unit;
}

}  // namespace

std::string decodeJsonStringContent(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\') {
            out += raw[i];
            continue;
        }
        // Validated text has no backslash at its end, so a character follows.
        const char e = raw[++i];
        switch (e) {
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned code = hex4(raw.substr(i + 1));
                i += 4;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    // i is on the last digit of the first escape, so the second one's digits start
                    // three further on. D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
                    const unsigned low = hex4(raw.substr(i + 3));
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    i += 6;
                }
                appendUtf8(out, code);
                break;
            }
            // A quote, backslash or slash stands for itself.
            default:
                out += e;
                break;
        }
    }
    return out;
}

void appendJsonString(std::string& out, std::string_view name) {
    out += '"';
    for (char c : name) {
        if (c == '"' || c == '\\') {
            out += '\\';
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static constexpr char kDigits[] = "0123456789abcdef";
            out += "\\u00";
            out += kDigits[(c >> 4) & 0xF];
            out += kDigits[c & 0xF];
            continue;
        }
        out += c;
    }
    out += '"';
}

std::string decodeJsonString(std::string_view quoted) {
    // Both quotes must be present; a literal of just two quotes gives an empty string.
    return decodeJsonStringContent(quoted.substr(1, quoted.size() - 2));
}

}  // namespace kl::store
