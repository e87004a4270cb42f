#include "store/stored_rows.h"

#include "store/json_text.h"
#include "store/key_path.h"
#include "store/utf8.h"

namespace kl::store {

// The key as a path, for messages.
std::string shownPath(std::string_view key) {
    std::string path = "/";
    for (char c : key) {
        path += c == kKeySeparator ? '/' : c;
    }
    return path;
}

// Why a stored row cannot be what the store wrote, if it cannot.
std::optional<std::string> storedRowDamage(std::string_view key, std::string_view value) {
    std::size_t names = key.empty() ? 0 : 1;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= key.size(); ++i) {
        if (i < key.size() && key[i] != kKeySeparator) {
            const auto u = static_cast<unsigned char>(key[i]);
            if (u < 0x20 || u == 0x7F) {
                return "the key " + shownPath(key) + " holds a control character";
            }
            continue;
        }
        const std::string_view name = key.substr(start, i - start);
        if (!key.empty() && (name.empty() || name.size() > kMaxNameBytes || !isValidUtf8(name))) {
            return "the key " + shownPath(key) + " is not a valid path";
        }
        names += i < key.size() ? 1 : 0;
        start = i + 1;
    }
    const CompactJson json = compactJson(value, names < kMaxJsonDepth ? kMaxJsonDepth - names : 0);
    if (!json.ok()) {
        return "the value at " + shownPath(key) + " is damaged (" + json.error + ")";
    }
    if (json.text != value) {
        return "the value at " + shownPath(key) + " is damaged (not in compact form)";
    }
    return std::nullopt;
}

// Rows come in key order, so a key followed by one below it holds both a document and
// children.
bool holdsDocumentAndChildren(const std::string& key, const std::string& next) {
    return key.empty() ||
           (next.size() > key.size() && next.starts_with(key) && next[key.size()] == kKeySeparator);
}

}  // namespace kl::store
