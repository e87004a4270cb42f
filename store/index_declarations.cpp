/*
 * Builds the table of indexed member paths per collection, from a built-in default or from JSON
 * text, and answers lookups on it. Reading a file loads its text and passes it to the parser,
 * which gives back either a complete table or a reason, not a partial table. Collections are filed
 * under their storage key, so lookups have to pass keys in that same form.
 */
#include "store/index_declarations.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "store/key_path.h"

namespace kl::store {

IndexDeclarations IndexDeclarations::defaults() {
    IndexDeclarations declarations;
    declarations.collections_["users"] = {{"Coins"}, {"isLookingForGame"}, {"GameCode"}};
    return declarations;
}

std::expected<IndexDeclarations, std::string> IndexDeclarations::parse(std::string_view json) {
    // The last argument turns exceptions off, so malformed text yields a discarded value that is
    // tested below.
    const auto document = nlohmann::json::parse(json, nullptr, false);
    const std::string form =
        "must be one JSON object of collection paths to lists of member paths, such as "
        "{\"users\": [\"Coins\", \"isLookingForGame\"]}";
    if (document.is_discarded() || !document.is_object()) {
        return std::unexpected(form);
    }
    IndexDeclarations declarations;
    for (const auto& [collection, members] : document.items()) {
        const auto collectionNames = pathNamesOf(collection);
        if (!collectionNames) {
            return std::unexpected("\"" + collection + "\" is not a collection path");
        }
        if (!members.is_array()) {
            return std::unexpected(form);
        }
        // The entry is created even for an empty list, so "games1/x": [] still counts as a
        // collection.
        std::vector<MemberPath>& paths =
            declarations.collections_[storageKey(KeyPath{*collectionNames})];
        for (const auto& member : members) {
            const auto names =
                member.is_string() ? pathNamesOf(member.get<std::string>()) : std::nullopt;
            // A member that is not a string arrives here without names and is refused with the
            // same message.
            if (!names || names->front().starts_with('$')) {
                return std::unexpected(member.dump() + " (in \"" + collection +
                                       "\") is not a member path");
            }
            if (std::ranges::find(paths, *names) == paths.end()) {
                paths.push_back(*names);
            }
        }
    }
    return declarations;
}

std::expected<IndexDeclarations, std::string> IndexDeclarations::readFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        return std::unexpected("index file " + path + ": cannot be read");
    }
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = parse(text.str());
    if (!parsed) {
        return std::unexpected("index file " + path + ": " + parsed.error());
    }
    return parsed;
}

bool IndexDeclarations::declares(std::string_view collection, const MemberPath& member) const {
    const auto found = collections_.find(collection);
    return found != collections_.end() &&
           std::ranges::find(found->second, member) != found->second.end();
}

bool IndexDeclarations::holdsCollection(std::string_view key) const {
    if (key.empty()) {
        return !collections_.empty();
    }
    // Keys sharing a prefix are neighbours in the sorted map. For "games", a key "games1" has the
    // prefix but no separator after it, so the scan goes on; the first key without the prefix ends
    // it.
    for (auto it = collections_.lower_bound(key); it != collections_.end(); ++it) {
        const std::string_view collection = it->first;
        if (!collection.starts_with(key)) {
            return false;
        }
        if (collection.size() == key.size() || collection[key.size()] == kKeySeparator) {
            return true;
        }
    }
    return false;
}

}  // namespace kl::store
