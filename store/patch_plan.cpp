#include "store/patch_plan.h"

#include <vector>

#include "store/json_text.h"

namespace kl::store {

namespace {

bool insideOrEqual(std::string_view key, std::string_view scope) {
    return key == scope || scope.empty() ||
           (key.size() > scope.size() && key.starts_with(scope) &&
            key[scope.size()] == kKeySeparator);
}

}  // namespace

WritePlan planPatch(const RecordTree& tree, const KeyPath& path, std::string_view object) {
    const std::string key = storageKey(path);
    WritePlan patch{key, {}};
    std::vector<std::pair<std::string, std::string>> members;
    forEachMember(object, [&](std::string_view name, std::string_view value) {
        members.emplace_back(name, value);
    });
    // Each child on its own, while every child is a key of its own or a subtree. When the
    // path lies in a stored document, every child's plan rewrites that document: then the
    // document is rewritten once with all the members.
    for (const auto& [name, value] : members) {
        KeyPath child = path;
        child.names.push_back(name);
        WritePlan plan = tree.plan(
            child, value == "null" ? std::nullopt : std::optional<std::string_view>(value));
        if (!insideOrEqual(plan.scope, key) || plan.scope == key) {
            const KeyPath documentPath = keyPathOf(plan.scope);
            auto current = tree.read(documentPath);
            std::string text = current && current->text ? *current->text : std::string("null");
            const auto rest = std::span(path.names).subspan(documentPath.names.size());
            for (const auto& [memberName, memberValue] : members) {
                std::vector<std::string> at(rest.begin(), rest.end());
                at.push_back(memberName);
                if (memberValue != "null") {
                    text = setAt(text, at, memberValue);
                } else if (auto removed = removeAt(text, at)) {
                    text = std::move(*removed);
                }
            }
            return tree.plan(documentPath,
                             text == "null" ? std::nullopt : std::optional<std::string_view>(text));
        }
        for (Change& change : plan.changes) {
            patch.changes.push_back(std::move(change));
        }
    }
    return patch;
}

}  // namespace kl::store
