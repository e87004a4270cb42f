/*
 * Brings the spellings of a numeric host to one text, so that hosts can be compared as strings.
 * canonicalNumericHost reads a bracketed host with inet_pton and anything else with
 * parseIpv4Numbers, which cuts the text at its dots and has parsePart read each piece. An IPv4
 * address found either way is written by dotted, and a host that does not parse comes back
 * unchanged instead of as an error.
 */
#include "platform/numeric_host.h"

#include <arpa/inet.h>

#include <array>
#include <cstring>

#include "common/hex_digit.h"

namespace kl {

namespace {

// One part: "0x.." hexadecimal ("0x" alone is 0, as inet_aton has it), "0.." octal, else
// decimal. None past 32 bits.
std::optional<std::uint64_t> parsePart(std::string_view part) {
    // An empty part fails, so "1..2" and the trailing dot of "127.0.0.1." give no address.
    if (part.empty() || part[0] < '0' || part[0] > '9') {
        return std::nullopt;
    }
    unsigned base = 10;
    // The size test leaves a lone "0" to the decimal case.
    if (part.size() > 1 && part[0] == '0') {
        if (part[1] == 'x' || part[1] == 'X') {
            base = 16;
            part.remove_prefix(2);
        } else {
            base = 8;
            part.remove_prefix(1);
        }
    }
    std::uint64_t value = 0;
    for (char c : part) {
        const int digit = hexDigitValue(c);
        // The base decides which digits count: "08" fails as octal and "1a" as decimal.
        if (digit < 0 || static_cast<unsigned>(digit) >= base) {
            return std::nullopt;
        }
        value = value * base + static_cast<unsigned>(digit);
        // Tested after each digit, so the 64-bit value cannot wrap however long the part is.
        if (value > 0xFFFFFFFFu) {
            return std::nullopt;
        }
    }
    return value;
}

std::string dotted(std::uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
           std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

}  // namespace

std::optional<std::uint32_t> parseIpv4Numbers(std::string_view text) {
    // glibc's reader stops at white space and ignores what follows it.
    text = text.substr(0, text.find_first_of(" \t\n\v\f\r"));
    std::array<std::uint64_t, 4> parts{};
    std::size_t count = 0;
    std::size_t from = 0;
    for (;;) {
        const std::size_t dot = text.find('.', from);
        const std::string_view part =
            text.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
        // Stops a fifth part before it would be written past the array.
        if (count == parts.size()) {
            return std::nullopt;
        }
        const std::optional<std::uint64_t> value = parsePart(part);
        if (!value) {
            return std::nullopt;
        }
        parts[count++] = *value;
        if (dot == std::string_view::npos) {
            break;
        }
        from = dot + 1;
    }
    // Every part but the last is one byte; the last fills the bytes that are left.
    std::uint64_t address = 0;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        if (parts[i] > 0xFF) {
            return std::nullopt;
        }
        // The first part lands in the top byte: "127.1" gives 0x7F000000 here, and the last part
        // then makes it 0x7F000001.
        address |= parts[i] << (8 * (3 - i));
    }
    const std::uint64_t last = parts[count - 1];
    // With two parts the last may use 24 bits, with four only 8; a single part has all 32, and the
    // 64-bit type keeps that shift defined.
    if (last >> (8 * (4 - (count - 1))) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(address | last);
}

std::string canonicalNumericHost(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        const std::string inside(host.substr(1, host.size() - 2));
        unsigned char bytes[16];
        if (inet_pton(AF_INET6, inside.c_str(), bytes) != 1) {
            return std::string(host);  // a zone index, or no address at all
        }
        static constexpr unsigned char kMappedPrefix[12] = {0, 0, 0, 0, 0,    0,
                                                            0, 0, 0, 0, 0xFF, 0xFF};
        if (std::memcmp(bytes, kMappedPrefix, sizeof kMappedPrefix) == 0) {
            // inet_pton writes network order, so byte 12 is the highest; the casts keep its shift
            // out of the sign bit of int.
            return dotted(static_cast<std::uint32_t>(bytes[12]) << 24 |
                          static_cast<std::uint32_t>(bytes[13]) << 16 |
                          static_cast<std::uint32_t>(bytes[14]) << 8 | bytes[15]);
        }
        char text[INET6_ADDRSTRLEN];
        if (inet_ntop(AF_INET6, bytes, text, sizeof text) == nullptr) {
            return std::string(host);
        }
        return "[" + std::string(text) + "]";
    }
    if (const std::optional<std::uint32_t> address = parseIpv4Numbers(host)) {
        return dotted(*address);
    }
    return std::string(host);
}

}  // namespace kl
