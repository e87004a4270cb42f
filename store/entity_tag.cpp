/*
 * Computes entity tags from JSON text and evaluates conditional headers against them. A text is
 * broken into leaves, whose digests are weighed by member name at each level on the way up and
 * summed; the sum is then mixed into one 64-bit hash and printed as a quoted tag. Parsed header
 * lists are compared with such tags, weakly for If-None-Match and strongly for If-Match.
 */
#include "store/entity_tag.h"

#include <cstring>

#include "store/json_text.h"

namespace kl::store {

namespace {

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

// Each step can be undone (the multipliers are odd), so different inputs never give the same
// result.
std::uint64_t finalMix(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    x ^= x >> 33;
    return x;
}

// `bits` must be from 1 to 63: at 0 the right shift would be by 64, which is undefined.
std::uint64_t rotate(std::uint64_t x, int bits) {
    return (x << bits) | (x >> (64 - bits));
}

// Strips "W/" so that tags compare weakly.
std::string_view opaque(std::string_view tag) {
    return tag.starts_with("W/") ? tag.substr(2) : tag;
}

}  // namespace

std::uint64_t hashBytes(std::string_view bytes, std::uint64_t seed) {
    // The length enters the start value because the tail is padded with zeros: "a" and "a"
    // followed by a zero byte give the same tail word.
    std::uint64_t h = seed ^ (bytes.size() * kMultiplier);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        h = rotate(h ^ (word * 0x87C37B91114253D5ull), 31) * kMultiplier;
        p += 8;
        left -= 8;
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, p, left);
    h = rotate(h ^ (tail * 0x4CF5AD432745937Full), 29) * kMultiplier;
    return finalMix(h);
}

std::uint64_t mixHashes(std::uint64_t a, std::uint64_t b) {
    return finalMix(rotate(a, 17) ^ (b * kMultiplier));
}

std::string entityTag(std::uint64_t hash) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string tag(18, '"');
    for (int i = 0; i < 16; ++i) {
        // Fills from the last digit backwards and keeps leading zeros: 0x1f puts f at index 16 and
        // 1 at index 15, after fourteen zeros.
        tag[static_cast<std::size_t>(16 - i)] = kDigits[(hash >> (4 * i)) & 0xF];
    }
    return tag;
}

namespace {

// The weight of a member name: a matrix [[a, b], [c, d]] modulo 2^64 from the name's hash.
struct Weight {
    std::uint64_t a, b, c, d;
};

Weight weightOf(std::string_view name) {
    const std::uint64_t h1 = hashBytes(name, 0x6E616D65);
    const std::uint64_t h2 = hashBytes(name, 0x77656967);
    // Setting the low bit keeps the diagonal entries odd, hence never zero.
    return {h1 | 1, h2, rotate(h1, 32) ^ h2, rotate(h2, 32) | 1};
}

ValueDigest leafDigest(std::string_view text) {
    return {hashBytes(text, 0x6C656166), hashBytes(text, 0x76616C75)};
}

// `text` must not be empty. Arrays are hashed whole, so nulls inside them do count.
void addLeaves(std::string_view text, ValueDigest& into) {
    if (text.front() != '{') {
        into += leafDigest(text);
        return;
    }
    bool any = false;
    forEachMember(text, [&](std::string_view name, std::string_view member) {
        if (member == "null") {
            return;
        }
        ValueDigest inner;
        addLeaves(member, inner);
        into += digestBelow(name, inner);
        any = true;
    });
    // An object with only null members counts as an empty one: {"a":null} and {} get the same
    // digest.
    if (!any) {
        into += leafDigest("{}");
    }
}

}  // namespace

// This is linear modulo 2^64: weighing a sum equals summing the weighed parts. That is what lets
// digests of separate documents be added or taken away below a common name.
ValueDigest digestBelow(std::string_view name, const ValueDigest& digest) {
    const Weight w = weightOf(name);
    return {w.a * digest.x + w.b * digest.y, w.c * digest.x + w.d * digest.y};
}

ValueDigest digestOfText(std::string_view text) {
    ValueDigest digest;
    if (!text.empty()) {
        addLeaves(text, digest);
    }
    return digest;
}

std::string entityTagOf(const ValueDigest& digest) {
    return entityTag(mixHashes(finalMix(digest.x), digest.y));
}

std::string entityTagOfText(std::string_view text) {
    // Null has a tag of its own, made without a digest.
    if (text == "null") {
        return entityTag(hashBytes(text));
    }
    return entityTagOf(digestOfText(text));
}

// For the header "a", , W/"b" the empty element is skipped and two tags are kept, the second with
// its prefix. A header with no tags at all is malformed, and so is * inside a list.
std::optional<TagList> parseTagList(std::string_view header) {
    const auto trim = [](std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
            s.remove_prefix(1);
        }
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
            s.remove_suffix(1);
        }
        return s;
    };
    header = trim(header);
    TagList list;
    if (header == "*") {
        list.any = true;
        return list;
    }
    while (!header.empty()) {
        const std::size_t comma = header.find(',');
        const std::string_view tag = trim(header.substr(0, comma));
        header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
        if (tag.empty()) {
            continue;  // empty list elements are allowed
        }
        const std::string_view quoted = opaque(tag);
        // The size check keeps a lone quote from passing as both the opening and the closing one.
        if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"' ||
            quoted.substr(1, quoted.size() - 2).find('"') != std::string_view::npos) {
            return std::nullopt;
        }
        list.tags.emplace_back(tag);
    }
    if (list.tags.empty()) {
        return std::nullopt;
    }
    return list;
}

bool noneMatchHolds(const TagList& list, std::string_view currentTag, bool currentIsNull) {
    if (list.any) {
        // The * stands for any stored value, so the condition holds only when there is none.
        return currentIsNull;
    }
    for (const std::string& tag : list.tags) {
        if (opaque(tag) == currentTag) {
            return false;
        }
    }
    return true;
}

// Both conditions must hold if both are given. If-None-Match with * allows only creating a value,
// If-Match with * only replacing one.
bool WriteCondition::allows(std::string_view currentTag, bool currentIsNull) const {
    if (ifMatch) {
        // Nothing stored is no representation to match, whatever the tags.
        if (currentIsNull) {
            return false;
        }
        if (!ifMatch->any) {
            bool matched = false;
            for (const std::string& tag : ifMatch->tags) {
                matched = matched || tag == currentTag;  // strong comparison: a weak tag never
            }
            if (!matched) {
                return false;
            }
        }
    }
    return !ifNoneMatch || noneMatchHolds(*ifNoneMatch, currentTag, currentIsNull);
}

}  // namespace kl::store
