/*
 * Turns the parameters of a request target into a checked Query, and gives JSON values the order
 * by which children are sorted and cut. parseQuery() gathers the parameters it knows, settles the
 * order, and reads bounds and limits last, because the order decides which bounds are allowed.
 * Bounds are kept as SortValues made by sortValueOf(), and admits() holds a child's SortValue
 * against them. Nothing is shared between calls, and a malformed query comes back as a message for
 * the client.
 */
#include "store/query.h"
#include "common/percent_decoding.h"

#include <charconv>
#include <map>

#include "store/json_text.h"
#include "store/key_path.h"

namespace kl::store {

namespace {

constexpr std::string_view kParameters[] = {"orderBy",      "equalTo",     "startAt", "endAt",
                                            "limitToFirst", "limitToLast", "shallow"};
// These are refused instead of being passed over like unknown names: dropping a bound the client
// asked for would return too many children.
constexpr std::string_view kUnsupported[] = {"startAfter", "endBefore"};

// The query parameters of a target by name, decoded; an error for a repeated or undecodable one.
std::expected<std::map<std::string, std::string, std::less<>>, std::string> queryParameters(
    std::string_view target) {
    // Only values are percent-decoded, so a name has to be spelled plainly to be recognised.
    std::map<std::string, std::string, std::less<>> found;
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos) {
        return found;
    }
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        // The pair is cut off before it is looked at, so the loop advances even when the pair is
        // skipped below. An empty pair, as in "a=1&&b=2", has an empty name and is skipped like an
        // unknown one.
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        const std::size_t equals = pair.find('=');
        const std::string_view name = pair.substr(0, equals);
        bool known = false;
        for (std::string_view parameter : kParameters) {
            known = known || name == parameter;
        }
        for (std::string_view parameter : kUnsupported) {
            if (name == parameter) {
                return std::unexpected(std::string(name) + " is not supported");
            }
        }
        if (!known) {
            continue;
        }
        // A name without "=" counts as undecodable, so a bare "shallow" is an error and does not
        // stand for true.
        auto value = equals == std::string_view::npos ? std::nullopt
                                                      : kl::percentDecoded(pair.substr(equals + 1));
        if (!value) {
            return std::unexpected(std::string(name) + ": invalid value");
        }
        // emplace() keeps the first value and reports false for a repeat, so
        // "limitToFirst=2&limitToFirst=3" is refused instead of one of the two being picked
        // silently.
        if (!found.emplace(std::string(name), std::move(*value)).second) {
            return std::unexpected(std::string(name) + " is given twice");
        }
    }
    return found;
}

// Objects and arrays are refused as bounds because they all sort as equals, so a bound could not
// tell them apart. Keys are strings, so under "$key" the bound 5 is refused and "5" in quotes is
// taken. ok() has to be tested before front(), which needs a non-empty text.
std::expected<SortValue, std::string> boundValue(std::string_view name, std::string_view text,
                                                 Query::Order order) {
    const CompactJson json = compactJson(text, 1);
    if (!json.ok() || json.text.front() == '{' || json.text.front() == '[') {
        return std::unexpected(std::string(name) +
                               " must be a JSON string, number, true, false or null");
    }
    SortValue value = sortValueOf(json.text);
    if (order == Query::Order::Key && value.rank != SortValue::Rank::String) {
        return std::unexpected(std::string(name) + " must be a string when ordering by \"$key\"");
    }
    return value;
}

// from_chars() accepts no plus sign or leading space, and none of "-1", an empty text or a number
// too large for size_t gets past the error check. Comparing `end` refuses trailing characters, as
// in "12x", and zero is refused by its value.
std::expected<std::size_t, std::string> limit(std::string_view name, std::string_view text) {
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value == 0) {
        return std::unexpected(std::string(name) + " must be a positive integer");
    }
    return value;
}

}  // namespace

// The rank decides first, so the number 999 sorts before the string "1". Only numbers and strings
// have contents to compare; two values of another shared rank are equal, and the tie is left to
// the caller.
std::strong_ordering SortValue::operator<=>(const SortValue& other) const {
    if (rank != other.rank) {
        return rank <=> other.rank;
    }
    if (rank == Rank::Number) {
        // Numbers come from JSON text, so none is NaN.
        return number < other.number   ? std::strong_ordering::less
               : number > other.number ? std::strong_ordering::greater
                                       : std::strong_ordering::equal;
    }
    if (rank == Rank::String) {
        return text <=> other.text;
    }
    return std::strong_ordering::equal;
}

// Compact text has no leading space, so the first character alone tells the type. The text must
// already be valid JSON, since nothing here reports an error.
SortValue sortValueOf(std::optional<std::string_view> json) {
    SortValue value;
    if (!json || json->empty()) {
        return value;
    }
    switch (json->front()) {
        case 'n':
            return value;
        case 't':
            value.rank = SortValue::Rank::True;
            return value;
        case 'f':
            value.rank = SortValue::Rank::False;
            return value;
        case '"':
            value.rank = SortValue::Rank::String;
            value.text = decodeJsonString(*json);
            return value;
        case '{':
        case '[':
            value.rank = SortValue::Rank::Object;
            return value;
        default:
            value.rank = SortValue::Rank::Number;
            std::from_chars(json->data(), json->data() + json->size(), value.number);
            return value;
    }
}

// Both bounds are inclusive: startAt 10 with endAt 20 admits 10 and 20 but not 21. Bounds also
// reach across types by rank: startAt 10 alone admits every string and object, endAt 20 alone
// null, false and true. The limits play no part here.
bool Query::admits(const SortValue& value) const {
    if (equalTo && value != *equalTo) {
        return false;
    }
    if (startAt && value < *startAt) {
        return false;
    }
    return !endAt || !(*endAt < value);
}

// The member path a, b becomes "/a/b". The leading slash keeps member paths apart from "$key" and
// "$value".
std::string Query::indexName() const {
    switch (order) {
        case Order::Key:
            return "$key";
        case Order::Value:
            return "$value";
        case Order::Member:
            break;
    }
    std::string name;
    for (const std::string& part : member) {
        name += '/';
        name += part;
    }
    return name;
}

std::expected<std::optional<Query>, std::string> parseQuery(std::string_view target) {
    const auto parameters = queryParameters(target);
    if (!parameters) {
        return std::unexpected(parameters.error());
    }
    if (parameters->empty()) {
        return std::optional<Query>{};
    }
    const auto& p = *parameters;
    const auto get = [&](std::string_view name) -> const std::string* {
        const auto it = p.find(name);
        return it == p.end() ? nullptr : &it->second;
    };
    Query query;
    if (const std::string* shallow = get("shallow")) {
        if (*shallow != "true" && *shallow != "false") {
            return std::unexpected("shallow must be true or false");
        }
        // Unknown parameters were left out of the map, so they do not count here. Even
        // shallow=false is refused beside another known parameter; alone it means the same as no
        // query.
        if (p.size() > 1) {
            return std::unexpected("shallow cannot be combined with other query parameters");
        }
        query.shallow = *shallow == "true";
        if (!query.shallow) {
            return std::optional<Query>{};
        }
        return query;
    }
    const std::string* orderBy = get("orderBy");
    if (!orderBy) {
        return std::unexpected("orderBy must be defined when other query parameters are defined");
    }
    const CompactJson order = compactJson(*orderBy, 1);
    if (!order.ok() || order.text.front() != '"') {
        return std::unexpected("orderBy must be a JSON string, such as \"Coins\" or \"$key\"");
    }
    const std::string by = decodeJsonString(order.text);
    if (by == "$key") {
        query.order = Query::Order::Key;
    } else if (by == "$value") {
        query.order = Query::Order::Value;
    } else if (by.starts_with('$')) {
        return std::unexpected("orderBy " + by + " is not supported");
    } else {
        // The target parser splits the path, so "a/b" is read as "/a/b.json" and gives the names a
        // and b. A percent sign is refused because the text has already been percent-decoded once.
        const ParsedTarget parsed = parseTarget("/" + by + ".json");
        if (parsed.status != 200 || by.find("%") != std::string::npos) {
            return std::unexpected("orderBy must name a member path, such as \"Coins\" or \"a/b\"");
        }
        query.member = parsed.path.names;
        if (query.member.empty()) {
            return std::unexpected("orderBy must name a member path, such as \"Coins\" or \"a/b\"");
        }
    }
    if (get("equalTo") && (get("startAt") || get("endAt"))) {
        return std::unexpected("equalTo cannot be combined with startAt or endAt");
    }
    if (get("limitToFirst") && get("limitToLast")) {
        return std::unexpected("limitToFirst cannot be combined with limitToLast");
    }
    // Each slot points into `query`; a bound that is not given stays empty, which admits() takes
    // as no bound. A startAt above endAt is accepted and simply admits nothing.
    for (auto [name, slot] :
         {std::pair{"equalTo", &query.equalTo}, std::pair{"startAt", &query.startAt},
          std::pair{"endAt", &query.endAt}}) {
        if (const std::string* text = get(name)) {
            auto value = boundValue(name, *text, query.order);
            if (!value) {
                return std::unexpected(value.error());
            }
            *slot = std::move(*value);
        }
    }
    for (auto [name, slot] : {std::pair{"limitToFirst", &query.limitToFirst},
                              std::pair{"limitToLast", &query.limitToLast}}) {
        if (const std::string* text = get(name)) {
            auto value = limit(name, *text);
            if (!value) {
                return std::unexpected(value.error());
            }
            *slot = *value;
        }
    }
    return query;
}

}  // namespace kl::store
