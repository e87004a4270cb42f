#pragma once

// What the parts of RecordTree in record_tree.cpp and record_tree_query.cpp share.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "store/entity_tag.h"
#include "store/record_tree.h"

namespace kl::store {

// The children of one key in the order of one query, each child once.
struct RecordTree::Index {
    struct Entry {
        SortValue value;
        std::string child;
    };
    struct Less {
        using is_transparent = void;
        bool operator()(const Entry& a, const Entry& b) const {
            const auto order = a.value <=> b.value;
            return order != 0 ? order < 0 : a.child < b.child;
        }
        bool operator()(const Entry& a, const SortValue& v) const { return a.value < v; }
        bool operator()(const SortValue& v, const Entry& a) const { return v < a.value; }
    };

    std::string key;  // whose children it orders
    Query::Order order = Query::Order::Member;
    std::vector<std::string> member;
    std::set<Entry, Less> entries;  // only the children that have the member
    std::uint64_t lastUse = 0;
    bool declared = false;  // kept for good; the others go when memory or the count runs out
    std::size_t bytes = 0;  // of the entries, about

    // The memory an entry takes in the set, about.
    static std::size_t entryBytes(const Entry& entry) {
        constexpr std::size_t kNode = 48;  // the set's node beside the entry
        const auto heap = [](const std::string& s) { return s.size() < 16 ? 0 : s.capacity(); };
        return sizeof(Entry) + kNode + heap(entry.child) + heap(entry.value.text);
    }
    void insert(Entry entry) {
        bytes += entryBytes(entry);
        entries.insert(std::move(entry));
    }
    void erase(const Entry& entry) {
        if (entries.erase(entry) != 0) {
            bytes -= entryBytes(entry);
        }
    }
};

namespace tree_parts {

inline std::string childKeyOf(std::string_view key, std::string_view child) {
    std::string out(key);
    if (!out.empty()) {
        out += kKeySeparator;
    }
    out += child;
    return out;
}

// The digest of a document's value as it lies `relativeKey` below a common key.
inline ValueDigest digestFrom(std::string_view relativeKey, ValueDigest digest) {
    while (!relativeKey.empty()) {
        const std::size_t cut = relativeKey.rfind(kKeySeparator);
        const std::size_t start = cut == std::string_view::npos ? 0 : cut + 1;
        digest = digestBelow(relativeKey.substr(start), digest);
        relativeKey = relativeKey.substr(0, cut == std::string_view::npos ? 0 : cut);
    }
    return digest;
}

// Whether one key is the other or an ancestor of it.
inline bool overlap(std::string_view a, std::string_view b) {
    if (a.size() > b.size()) {
        std::swap(a, b);
    }
    return a.empty() ||
           (b.starts_with(a) && (b.size() == a.size() || b[a.size()] == kKeySeparator));
}

// Whether a member's name can be the name of a key of its own.
inline bool canBeKeyName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameBytes) {
        return false;
    }
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            return false;
        }
    }
    return true;
}

inline const std::string kBusy = "the store is busy: too many large answers are waiting to be read";

inline Answer nullAnswer() {
    static const Text kNull = makeText("null");
    static const std::string kNullTag = entityTagOfText("null");
    return {kNull, nullptr, kNullTag, true};
}

}  // namespace tree_parts

}  // namespace kl::store
