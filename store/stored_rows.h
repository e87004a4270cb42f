#pragma once
// What every storage checks of the rows it reads back: a stored key is a path of valid names
// and a stored value is compact JSON, and no key holds both a document and documents below it.

#include <optional>
#include <string>
#include <string_view>

namespace kl::store {

// The key as a path, for messages.
std::string shownPath(std::string_view key);

// Why a stored row cannot be what the store wrote, if it cannot.
std::optional<std::string> storedRowDamage(std::string_view key, std::string_view value);

// Rows come in key order, so a key followed by one below it holds both a document and
// children.
bool holdsDocumentAndChildren(const std::string& key, const std::string& next);

}  // namespace kl::store
