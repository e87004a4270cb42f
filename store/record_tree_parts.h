#pragma once

// What the parts of RecordTree in record_tree.cpp and record_tree_query.cpp share.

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
    std::set<Entry, Less> entries;
    std::uint64_t lastUse = 0;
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

inline const std::string kBusy = "the store is busy: too many large answers are waiting to be read";

inline Answer nullAnswer() {
    static const Text kNull = makeText("null");
    static const std::string kNullTag = entityTagOfText("null");
    return {kNull, nullptr, kNullTag, true};
}

}  // namespace tree_parts

}  // namespace kl::store
