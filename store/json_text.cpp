/*
 * Reads and edits compact JSON text without building a tree. Two skip functions move an index past
 * a string or a whole value, and the member search rests on them, so lookups return views into the
 * caller's text, while edits copy the bytes around the changed span into a new string. Edits
 * recurse one path name per level. The text must already be validated and compact: the scans read
 * on until they meet the quote or bracket they expect, and colons and commas are assumed to touch
 * their neighbours.
 */
#include "store/json_text.h"

#include <cassert>

#include "store/json_scan.h"

namespace kl::store {

std::size_t skipJsonString(std::string_view text, std::size_t i) {
    ++i;
    while (text[i] != '"') {
        i += text[i] == '\\' ? 2 : 1;
    }
    return i + 1;
}

std::size_t skipJsonValue(std::string_view text, std::size_t i) {
    if (text[i] == '"') {
        return skipJsonString(text, i);
    }
    if (text[i] == '{' || text[i] == '[') {
        // One counter serves both bracket kinds, which is enough for validated text. Strings are
        // skipped whole, so a brace inside one is not counted.
        std::size_t depth = 0;
        do {
            const char c = text[i];
            if (c == '"') {
                i = skipJsonString(text, i);
                continue;
            }
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                --depth;
            }
            ++i;
        } while (depth > 0);
        return i;
    }
    // A number or literal ends at the delimiter after it; the size test stops the scan when the
    // scalar is the whole text.
    while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']') {
        ++i;
    }
    return i;
}

namespace {

bool nameEquals(std::string_view raw, std::string_view name) {
    if (raw.find('\\') == std::string_view::npos) {
        return raw == name;
    }
    return decodeJsonStringContent(raw) == name;
}

// Where a member's value sits inside an object's text.
struct MemberSpan {
    std::size_t memberStart;  // the member's opening quote
    std::size_t valueStart;
    std::size_t valueEnd;
};

std::optional<MemberSpan> findMemberSpan(std::string_view doc, std::string_view name) {
    if (doc.empty() || doc.front() != '{') {
        return std::nullopt;
    }
    std::optional<MemberSpan> found;
    std::size_t i = 1;
    while (doc[i] != '}') {
        const std::size_t nameEnd = skipJsonString(doc, i);
        const std::size_t valueStart = nameEnd + 1;
        const std::size_t valueEnd = skipJsonValue(doc, valueStart);
        // For {"ab":1} i is 1 and nameEnd 5, so the raw name is the 2 characters from index 2. The
        // loop runs on after a match to let a later duplicate replace it.
        if (nameEquals(doc.substr(i + 1, nameEnd - i - 2), name)) {
            found = MemberSpan{i, valueStart, valueEnd};
        }
        i = doc[valueEnd] == ',' ? valueEnd + 1 : valueEnd;
    }
    return found;
}

}  // namespace

void forEachMember(
    std::string_view doc,
    const std::function<void(std::string_view name, std::string_view value)>& member) {
    if (doc.empty() || doc.front() != '{') {
        return;
    }
    std::size_t i = 1;
    std::string decoded;
    while (doc[i] != '}') {
        const std::size_t nameEnd = skipJsonString(doc, i);
        const std::size_t valueStart = nameEnd + 1;
        const std::size_t valueEnd = skipJsonValue(doc, valueStart);
        const std::string_view raw = doc.substr(i + 1, nameEnd - i - 2);
        if (raw.find('\\') == std::string_view::npos) {
            member(raw, doc.substr(valueStart, valueEnd - valueStart));
        } else {
            // The view handed out points into this reused buffer, so a callback that keeps the
            // name must copy it.
            decoded = decodeJsonStringContent(raw);
            member(decoded, doc.substr(valueStart, valueEnd - valueStart));
        }
        i = doc[valueEnd] == ',' ? valueEnd + 1 : valueEnd;
    }
}

std::optional<std::string_view> findMember(std::string_view doc, std::string_view name) {
    const auto span = findMemberSpan(doc, name);
    if (!span) {
        return std::nullopt;
    }
    return doc.substr(span->valueStart, span->valueEnd - span->valueStart);
}

std::optional<std::string_view> descend(std::string_view doc, std::span<const std::string> path) {
    for (const std::string& name : path) {
        const auto value = findMember(doc, name);
        if (!value) {
            return std::nullopt;
        }
        doc = *value;
    }
    return doc;
}

std::string setAt(std::string_view doc, std::span<const std::string> path, std::string_view value) {
    if (path.empty()) {
        return std::string(value);
    }
    const auto span = findMemberSpan(doc, path.front());
    std::string out;
    if (span) {
        const std::string_view old =
            doc.substr(span->valueStart, span->valueEnd - span->valueStart);
        out.append(doc.substr(0, span->valueStart));
        out += setAt(old, path.subspan(1), value);
        out.append(doc.substr(span->valueEnd));
        return out;
    }
    const bool isObject = !doc.empty() && doc.front() == '{';
    if (isObject) {
        out.append(doc.substr(0, doc.size() - 1));
        if (doc.size() > 2) {
            out += ',';
        }
    } else {
        out += '{';
    }
    appendJsonString(out, path.front());
    out += ':';
    // Starting from empty text, each name left in the path wraps one more object: setting a, b to
    // 1 in {} gives {"a":{"b":1}}.
    out += setAt({}, path.subspan(1), value);
    out += '}';
    return out;
}

std::optional<std::string> removeAt(std::string_view doc, std::span<const std::string> path) {
    assert(!path.empty());
    const auto span = findMemberSpan(doc, path.front());
    if (!span) {
        return std::nullopt;
    }
    std::string out;
    if (path.size() > 1) {
        const auto inner = removeAt(doc.substr(span->valueStart, span->valueEnd - span->valueStart),
                                    path.subspan(1));
        if (!inner) {
            return std::nullopt;
        }
        out.append(doc.substr(0, span->valueStart));
        out += *inner;
        out.append(doc.substr(span->valueEnd));
        return out;
    }
    // Drop the member and one comma next to it.
    std::size_t from = span->memberStart;
    std::size_t to = span->valueEnd;
    // Removing b from {"a":1,"b":2} finds } at index 12 and a comma at 6, so the cut runs from 6
    // to 12; removing a takes the comma after it instead.
    if (doc[to] == ',') {
        ++to;
    } else if (doc[from - 1] == ',') {
        --from;
    }
    out.append(doc.substr(0, from));
    out.append(doc.substr(to));
    return out;
}

}  // namespace kl::store
