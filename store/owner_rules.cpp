/*
 * Works out where a key path falls relative to the owned collections and, from that, which members
 * of a record's JSON are cut from an answer, put back into a write or barred from changing. The
 * rules come from defaults or from parse, and place matches a path against them; coversHidden and
 * withoutHidden both branch on the kind that place returns. withHiddenKept and
 * changesOnlyOpenMembers compare the stored and updated text of one record, under a collection the
 * caller has already picked.
 */
#include "store/owner_rules.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace kl::store {

namespace {

using Json = nlohmann::ordered_json;

// Equal lists count as a prefix too, and an empty prefix matches everything, so the root path lies
// above every collection.
bool startsWith(const std::vector<std::string>& names, const std::vector<std::string>& prefix) {
    return names.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), names.begin());
}

// Removes the hidden members of every record `depth` levels below `value`, following
// `through` (the collection's names still to go) first; whether anything was removed.
bool removeHidden(Json& value, std::span<const std::string> through,
                  const OwnedCollection& collection) {
    if (!value.is_object()) {
        return false;
    }
    // Each call steps down one name: for an answer read at the root, `through` is ["users"], and
    // the next call gets the users object with nothing left to follow. A collection absent from
    // the answer has nothing to remove.
    if (!through.empty()) {
        auto child = value.find(through.front());
        return child != value.end() && removeHidden(*child, through.subspan(1), collection);
    }
    bool removed = false;
    for (auto& [name, record] : value.items()) {
        if (!record.is_object()) {
            continue;
        }
        for (const std::string& member : collection.hidden) {
            // The erase stands before the || so that it runs for every member; with `removed`
            // first, the short circuit would stop erasing after the first hit.
            removed = record.erase(member) > 0 || removed;
        }
    }
    return removed;
}

}  // namespace

bool OwnedCollection::isOpen(std::string_view member) const {
    return std::ranges::find(open, member) != open.end();
}

bool OwnedCollection::isHidden(std::string_view member) const {
    return std::ranges::find(hidden, member) != hidden.end();
}

OwnerRules OwnerRules::defaults() {
    OwnerRules rules;
    rules.collections_.push_back(
        {{"users"},
         {"isInGame", "enemyUsername", "isLookingForGame", "CurrentGameLink"},
         {"Password"},
         true});
    // Gives games1 to games5 one rule each: isMyTurn is open, nothing is hidden and no key is
    // registered there.
    for (int store = 1; store <= 5; ++store) {
        rules.collections_.push_back({{"games" + std::to_string(store)}, {"isMyTurn"}, {}, false});
    }
    return rules;
}

std::expected<OwnerRules, std::string> OwnerRules::parse(std::string_view json) {
    // With exceptions turned off, malformed text comes back as a discarded value, which is refused
    // below together with anything that is not an object.
    const auto document = nlohmann::json::parse(json, nullptr, false);
    const std::string form =
        "must be one JSON object of collection paths to their rules, such as "
        "{\"users\": {\"open\": [\"isInGame\"], \"hidden\": [\"Password\"], \"registers\": true}}";
    if (document.is_discarded() || !document.is_object()) {
        return std::unexpected(form);
    }
    OwnerRules rules;
    for (const auto& [name, rule] : document.items()) {
        const auto path = pathNamesOf(name);
        if (!path) {
            return std::unexpected("\"" + name + "\" is not a collection path");
        }
        if (!rule.is_object()) {
            return std::unexpected(form);
        }
        OwnedCollection collection{*path, {}, {}, false};
        for (const auto& [key, value] : rule.items()) {
            if (key == "registers" && value.is_boolean()) {
                collection.registers = value.get<bool>();
                continue;
            }
            // A "registers" that is not a boolean also ends up here, so a wrong type is refused
            // just like an unknown key.
            if ((key != "open" && key != "hidden") || !value.is_array()) {
                return std::unexpected("\"" + key + "\" (in \"" + name + "\"): " + form);
            }
            auto& members = key == "open" ? collection.open : collection.hidden;
            for (const auto& member : value) {
                if (!member.is_string() || member.get<std::string>().empty() ||
                    member.get<std::string>().contains('/')) {
                    return std::unexpected(member.dump() + " (in \"" + name +
                                           "\") is not a member name");
                }
                members.push_back(member.get<std::string>());
            }
        }
        // Tested in both directions, so "a" and "a/b" clash whichever comes first. Since no
        // collection lies inside another, place can stop at the first one that contains a path.
        for (const OwnedCollection& other : rules.collections_) {
            if (startsWith(other.path, *path) || startsWith(*path, other.path)) {
                return std::unexpected("\"" + name + "\" overlaps another owned collection");
            }
        }
        rules.collections_.push_back(std::move(collection));
    }
    return rules;
}

std::expected<OwnerRules, std::string> OwnerRules::readFile(const std::string& path) {
    std::ifstream file(path);
    if (!file) {
        return std::unexpected("--owners: cannot read " + path);
    }
    std::stringstream text;
    text << file.rdbuf();
    auto rules = parse(text.str());
    if (!rules) {
        // The messages of parse that begin with "must be" or a quoted name read on from the file's
        // path.
        return std::unexpected("--owners: " + path + " " + rules.error());
    }
    return rules;
}

// Tests for Above first, which also takes the collection's own path, so a path that passes the
// second test has at least one name more than the collection. With the collection users, users/ann
// gives at = 1 and a Record owned by ann, while users/ann/Password/x is BelowRecord with the
// member Password. The returned pointer refers into collections_ and must not outlive these rules.
OwnedPlace OwnerRules::place(const KeyPath& path) const {
    for (const OwnedCollection& collection : collections_) {
        if (startsWith(collection.path, path.names)) {
            return {OwnedPlace::Kind::Above, nullptr, {}, {}};
        }
        if (startsWith(path.names, collection.path)) {
            const std::size_t at = collection.path.size();
            const bool record = path.names.size() == at + 1;
            return {record ? OwnedPlace::Kind::Record : OwnedPlace::Kind::BelowRecord, &collection,
                    path.names[at], record ? std::string() : path.names[at + 1]};
        }
    }
    return {};
}

bool OwnerRules::coversHidden(const KeyPath& path) const {
    const OwnedPlace where = place(path);
    switch (where.kind) {
        case OwnedPlace::Kind::Free:
            return false;
        case OwnedPlace::Kind::Above:
            // Above carries no collection, so each one at or below the path is asked. The answer
            // rests on the rules alone, whether or not any record exists.
            return std::ranges::any_of(collections_, [&](const OwnedCollection& collection) {
                return !collection.hidden.empty() && startsWith(collection.path, path.names);
            });
        case OwnedPlace::Kind::Record:
            return !where.collection->hidden.empty();
        case OwnedPlace::Kind::BelowRecord:
            return where.collection->isHidden(where.member);
    }
    return false;
}

std::optional<std::string> OwnerRules::withoutHidden(const KeyPath& path,
                                                     std::string_view answer) const {
    const OwnedPlace where = place(path);
    if (where.kind == OwnedPlace::Kind::BelowRecord) {
        // Everything below a hidden member reads as null as well, because `member` is the first
        // name under the record however deep the path goes. An answer that is already null needs
        // no replacement.
        return where.collection->isHidden(where.member) && answer != "null"
                   ? std::optional<std::string>("null")
                   : std::nullopt;
    }
    if (where.kind == OwnedPlace::Kind::Free) {
        return std::nullopt;
    }
    Json value = Json::parse(answer, nullptr, false);
    if (value.is_discarded()) {
        return std::nullopt;
    }
    bool removed = false;
    if (where.kind == OwnedPlace::Kind::Record) {
        // removeHidden expects the records one level below the value it is given, so a lone record
        // is wrapped in an object under its owner's name and taken out again afterwards.
        Json holder = Json::object();
        holder[where.owner] = std::move(value);
        removed = removeHidden(holder, {}, *where.collection);
        value = std::move(holder[where.owner]);
    } else {
        for (const OwnedCollection& collection : collections_) {
            if (!collection.hidden.empty() && startsWith(collection.path, path.names)) {
                // The names still to go from the place that was read down to the collection; empty
                // when the answer is the collection itself.
                const auto through = std::span(collection.path).subspan(path.names.size());
                removed = removeHidden(value, through, collection) || removed;
            }
        }
    }
    if (!removed) {
        return std::nullopt;
    }
    return value.dump();
}

std::string withHiddenKept(const OwnedCollection& collection, std::string_view stored,
                           std::string_view updated) {
    const Json before = Json::parse(stored, nullptr, false);
    Json after = Json::parse(updated, nullptr, false);
    if (!before.is_object() || !after.is_object()) {
        return std::string(updated);
    }
    bool kept = false;
    for (const std::string& member : collection.hidden) {
        if (!before.contains(member)) {
            continue;
        }
        // What the device read in its place: nothing, null, or the empty text a client of
        // a record with a string member writes for null.
        const auto written = after.find(member);
        // Any other value, such as a new non-empty string, false or 0, counts as a deliberate
        // change and replaces the stored one.
        if (written == after.end() || written->is_null() ||
            (written->is_string() && written->get_ref<const std::string&>().empty())) {
            after[member] = before[member];
            kept = true;
        }
    }
    // Without a restored member the device's text is returned as it came, not serialized again.
    return kept ? after.dump() : std::string(updated);
}

bool changesOnlyOpenMembers(const OwnedCollection& collection, std::string_view stored,
                            std::string_view updated) {
    // Unordered objects: member order is no change.
    auto before = nlohmann::json::parse(stored, nullptr, false);
    auto after = nlohmann::json::parse(updated, nullptr, false);
    if (!before.is_object() || !after.is_object()) {
        return false;
    }
    // Dropping the open members from both sides lets them be added, changed or removed freely; any
    // other difference, including a hidden member left out, makes the comparison fail. A caller
    // that wants omitted hidden members tolerated has to run withHiddenKept first.
    for (const std::string& member : collection.open) {
        before.erase(member);
        after.erase(member);
    }
    return before == after;
}

}  // namespace kl::store
