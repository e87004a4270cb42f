#pragma once

#include <compare>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Queries on a read: the children of a key, ordered by one of their members (or by key) and
// cut by value and count, or listed shallowly.
namespace kl::store {

// Where a value sorts among its siblings: null, false, true, numbers (by value), strings (by
// their UTF-8 bytes), then objects and arrays, which sort as equals (ties go by key).
struct SortValue {
    enum class Rank : unsigned char { Null, False, True, Number, String, Object };
    Rank rank = Rank::Null;
    double number = 0;
    std::string text;  // the decoded string

    std::strong_ordering operator<=>(const SortValue& other) const;
    bool operator==(const SortValue& other) const { return (*this <=> other) == 0; }
};

// The sort value of a compact JSON text; a missing value sorts as null.
SortValue sortValueOf(std::optional<std::string_view> json);

struct Query {
    enum class Order { Member, Key, Value };
    Order order = Order::Member;
    std::vector<std::string> member;  // the member path of Order::Member, outermost first
    std::optional<SortValue> equalTo;
    std::optional<SortValue> startAt;
    std::optional<SortValue> endAt;
    std::optional<std::size_t> limitToFirst;
    std::optional<std::size_t> limitToLast;
    bool shallow = false;

    // Whether a value of this order lies between the bounds.
    bool admits(const SortValue& value) const;
    // The spelling of the order, which names the index it uses.
    std::string indexName() const;
};

// The query a target's parameters ask for; nothing when they ask for none; the reason when
// they are malformed or ask for what is not supported. Parameters of other names are ignored.
std::expected<std::optional<Query>, std::string> parseQuery(std::string_view target);

}  // namespace kl::store
