#include "store/record_tree.h"

#include <mutex>
#include <span>

#include "store/json_text.h"

namespace kl::store {

namespace {

// [first, last) of the keys strictly below `key`; everything for the root.
template <typename Map>
auto descendants(Map& documents, std::string_view key) {
    if (key.empty()) {
        return std::pair{documents.begin(), documents.end()};
    }
    std::string low(key);
    low += kKeySeparator;
    std::string high(key);
    high += static_cast<char>(kKeySeparator + 1);
    return std::pair{documents.lower_bound(low), documents.lower_bound(high)};
}

// Splits a storage key into its names, reusing `names`.
void splitKey(std::string_view key, std::vector<std::string_view>& names) {
    names.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = key.find(kKeySeparator, start);
        names.push_back(key.substr(start, end - start));
        if (end == std::string_view::npos) {
            return;
        }
        start = end + 1;
    }
}

}  // namespace

void RecordTree::load(std::string key, std::string value) {
    documents_.insert_or_assign(std::move(key), std::move(value));
}

std::optional<std::pair<RecordTree::Documents::const_iterator, std::size_t>>
RecordTree::ancestorDocument(std::string_view key, std::size_t nameCount) const {
    if (nameCount == 0) {
        return std::nullopt;
    }
    // The root, then each ancestor from the top down.
    std::size_t end = 0;
    for (std::size_t depth = 0; depth < nameCount; ++depth) {
        const auto found = documents_.find(key.substr(0, end));
        if (found != documents_.end()) {
            return std::pair{found, depth};
        }
        end = key.find(kKeySeparator, end + (depth == 0 ? 0 : 1));
    }
    return std::nullopt;
}

std::string RecordTree::read(const KeyPath& path) const {
    const std::string key = storageKey(path);
    std::shared_lock lock(mutex_);
    if (const auto own = documents_.find(key); own != documents_.end()) {
        return own->second;
    }
    if (const auto ancestor = ancestorDocument(key, path.names.size())) {
        const auto rest = std::span(path.names).subspan(ancestor->second);
        const auto value = descend(ancestor->first->second, rest);
        return value ? std::string(*value) : "null";
    }
    return assembleSubtree(key);
}

std::string RecordTree::assembleSubtree(std::string_view key) const {
    const auto [first, last] = descendants(documents_, key);
    if (first == last) {
        return "null";
    }
    const std::size_t skip = key.empty() ? 0 : key.size() + 1;
    std::size_t size = 2;
    for (auto it = first; it != last; ++it) {
        size += it->first.size() - skip + it->second.size() + 8;
    }
    std::string out;
    out.reserve(size);
    out += '{';
    std::vector<std::string_view> open;  // nested objects opened below `key`
    std::vector<std::string_view> names;
    bool needComma = false;
    for (auto it = first; it != last; ++it) {
        splitKey(std::string_view(it->first).substr(skip), names);
        const std::size_t parents = names.size() - 1;
        std::size_t common = 0;
        while (common < open.size() && common < parents && open[common] == names[common]) {
            ++common;
        }
        while (open.size() > common) {
            out += '}';
            open.pop_back();
            needComma = true;
        }
        for (std::size_t level = common; level < parents; ++level) {
            if (needComma) {
                out += ',';
            }
            appendJsonString(out, names[level]);
            out += ":{";
            open.push_back(names[level]);
            needComma = false;
        }
        if (needComma) {
            out += ',';
        }
        appendJsonString(out, names.back());
        out += ':';
        out += it->second;
        needComma = true;
    }
    out.append(open.size() + 1, '}');
    return out;
}

WritePlan RecordTree::plan(const KeyPath& path, std::optional<std::string_view> value) const {
    const std::string key = storageKey(path);
    if (const auto ancestor = ancestorDocument(key, path.names.size())) {
        const auto& [document, depth] = *ancestor;
        const auto rest = std::span(path.names).subspan(depth);
        WritePlan plan{document->first, {}};
        if (value) {
            plan.changes.push_back(
                {Change::Kind::Put, document->first, setAt(document->second, rest, *value)});
        } else if (auto removed = removeAt(document->second, rest)) {
            plan.changes.push_back({Change::Kind::Put, document->first, std::move(*removed)});
        }
        return plan;
    }
    WritePlan plan{key, {}};
    const auto [first, last] = descendants(documents_, key);
    if (first != last || documents_.contains(key)) {
        plan.changes.push_back({Change::Kind::EraseSubtree, key, {}});
    }
    if (value) {
        plan.changes.push_back({Change::Kind::Put, key, std::string(*value)});
    }
    return plan;
}

void RecordTree::eraseSubtree(const std::string& key) {
    const auto [first, last] = descendants(documents_, key);
    documents_.erase(first, last);
    documents_.erase(key);
}

void RecordTree::apply(const std::vector<const Change*>& changes) {
    std::unique_lock lock(mutex_);
    for (const Change* change : changes) {
        if (change->kind == Change::Kind::EraseSubtree) {
            eraseSubtree(change->key);
        } else {
            documents_.insert_or_assign(change->key, change->value);
        }
    }
}

std::size_t RecordTree::documentCount() const {
    std::shared_lock lock(mutex_);
    return documents_.size();
}

}  // namespace kl::store
