/*
 * Splits one JSON object of accounts, keyed by username, into its members without parsing the text
 * as a whole. The scanners find only where a string or a value ends; the parsers then judge each
 * piece cut out. One cursor runs forward through the text, so an unusable account costs its own
 * row and adds to `skipped`, while broken structure ends the reading with the rows gathered so
 * far.
 */
#include "screens/menu/account_rows.h"

#include <nlohmann/json.hpp>

#include "records/record_json.h"

namespace kl {

namespace {

void skipSpace(std::string_view text, std::size_t& i) {
    while (i < text.size() &&
           (text[i] == ' ' || text[i] == '\n' || text[i] == '\r' || text[i] == '\t')) {
        ++i;
    }
}

// The end (one past) of the JSON string that starts at `i` ('"'); npos when it does not close.
std::size_t stringEnd(std::string_view text, std::size_t i) {
    for (++i; i < text.size(); ++i) {
        if (text[i] == '\\') {
            // The escaped character is stepped over, so its quote does not close the string:
            // "a\"b" from 0 ends at 6.
            ++i;
        } else if (text[i] == '"') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// The end (one past) of the JSON value that starts at `i`; npos when it does not close.
std::size_t valueEnd(std::string_view text, std::size_t i) {
    if (i >= text.size()) {
        return std::string_view::npos;
    }
    if (text[i] == '"') {
        return stringEnd(text, i);
    }
    if (text[i] != '{' && text[i] != '[') {
        while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' &&
               text[i] != ' ' && text[i] != '\n') {
            ++i;
        }
        return i;
    }
    int depth = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            i = stringEnd(text, i);
            if (i == std::string_view::npos) {
                return i;
            }
            // Back onto the closing quote, as the loop's own step follows: in {"a":"b"} the second
            // string ends at 8, and the brace there must still be counted.
            --i;
        } else if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (--depth == 0) {
                return i + 1;
            }
        }
    }
    return std::string_view::npos;
}

}  // namespace

AccountRows readAccountRows(std::string_view text) {
    AccountRows out;
    std::size_t i = 0;
    skipSpace(text, i);
    if (i >= text.size() || text[i] != '{') {
        return out;
    }
    ++i;
    for (;;) {
        skipSpace(text, i);
        if (i >= text.size() || text[i] != '"') {
            return out;  // '}' or broken text: the members so far stand
        }
        const std::size_t keyEnd = stringEnd(text, i);
        if (keyEnd == std::string_view::npos) {
            return out;
        }
        const std::string_view keyText = text.substr(i, keyEnd - i);
        i = keyEnd;
        skipSpace(text, i);
        if (i >= text.size() || text[i] != ':') {
            return out;
        }
        ++i;
        skipSpace(text, i);
        const std::size_t end = valueEnd(text, i);
        if (end == std::string_view::npos) {
            // Without an end there is no place to resume from, so the unclosed member counts as
            // one skipped.
            ++out.skipped;
            return out;
        }
        const std::string_view value = text.substr(i, end - i);
        i = end;
        bool kept = false;
        // The size is checked before parsing: an oversized account is stepped over and counted,
        // and the next one is still read.
        if (value.size() <= kMaxAccountBytes && !value.empty() && value.front() == '{') {
            auto parsed = parseUser(value);
            // Parsed to resolve escapes before the comparison with the username; a malformed key
            // gives a discarded value, not an exception.
            const auto key = nlohmann::json::parse(keyText, nullptr, false);
            if (parsed.result == ReadResult::Found && key.is_string() &&
                key.get_ref<const std::string&>() == parsed.record.Username) {
                out.accounts.push_back(std::move(parsed.record));
                kept = true;
            }
        }
        if (!kept) {
            ++out.skipped;
        }
        skipSpace(text, i);
        if (i < text.size() && text[i] == ',') {
            ++i;
        }
    }
}

}  // namespace kl
