/*
 * Builds store addresses by joining a base, copied untouched, with a name escaped byte by byte and
 * the .json ending.
 */
#include "records/record_address.h"

namespace kl {

namespace {

bool keptAsIs(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '~';
}

}  // namespace

std::string escapePathSegment(std::string_view name) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size() * 3);
    for (char ch : name) {
        // A plain char may be signed: byte 0xE9 would then be negative and index outside `hex`. As
        // unsigned it gives 14 and 9, hence %E9.
        const auto c = static_cast<unsigned char>(ch);
        if (keptAsIs(c)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

std::string recordAddress(std::string_view base, std::string_view name) {
    if (name.empty()) {
        return {};
    }
    std::string address(base);
    address += escapePathSegment(name);
    address += ".json";
    return address;
}

std::string treeAddress(std::string_view base) {
    std::string address(base);
    address += ".json";
    return address;
}

}  // namespace kl
