#include "store/record_tree.h"

#include <mutex>
#include <shared_mutex>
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

// Whether one key is the other or an ancestor of it.
bool overlap(std::string_view a, std::string_view b) {
    if (a.size() > b.size()) {
        std::swap(a, b);
    }
    return a.empty() ||
           (b.starts_with(a) && (b.size() == a.size() || b[a.size()] == kKeySeparator));
}

constexpr std::size_t kCachedTrees = 8;
// Smaller trees are assembled again for each reader; it costs less than keeping them.
constexpr std::size_t kSmallestCachedTree = 4096;

const std::string kBusy = "the store is busy: too many large answers are waiting to be read";

}  // namespace

RecordTree::RecordTree(std::size_t answerMemory) : answerMemory_(answerMemory) {}

void RecordTree::load(std::string key, std::string value) {
    documents_.insert_or_assign(std::move(key), makeText(std::move(value)));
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

std::expected<Text, std::string> RecordTree::read(const KeyPath& path) const {
    static const Text kNull = makeText("null");
    const std::string key = storageKey(path);
    std::shared_lock lock(mutex_);
    if (const auto own = documents_.find(key); own != documents_.end()) {
        return own->second;
    }
    if (const auto ancestor = ancestorDocument(key, path.names.size())) {
        const auto rest = std::span(path.names).subspan(ancestor->second);
        const auto value = descend(*ancestor->first->second, rest);
        if (!value) {
            return kNull;
        }
        if (!reserve(value->size())) {
            return std::unexpected(kBusy);
        }
        return answerMemory_.charge(std::string(*value), value->size());
    }
    if (Text cached = cachedTree(key)) {
        return cached;
    }
    return assembleSubtree(key, lock);
}

Text RecordTree::cachedTree(std::string_view key) const {
    std::lock_guard lock(cacheMutex_);
    for (const CachedTree& entry : cache_) {
        if (entry.key == key) {
            return entry.text;
        }
    }
    return nullptr;
}

// A tree is cached only when no write has come since its documents were taken (`version`);
// apply() forgets a cached tree before changing anything in it.
void RecordTree::cacheTree(std::string_view key, const Text& text, std::uint64_t version) const {
    std::lock_guard lock(cacheMutex_);
    if (treeVersion_.load() != version) {
        return;
    }
    for (CachedTree& entry : cache_) {
        if (entry.key == key) {
            entry.text = text;
            return;
        }
    }
    if (cache_.size() < kCachedTrees) {
        cache_.push_back({std::string(key), text});
        return;
    }
    cache_[nextCacheSlot_] = {std::string(key), text};
    nextCacheSlot_ = (nextCacheSlot_ + 1) % kCachedTrees;
}

bool RecordTree::reserve(std::size_t size) const {
    if (answerMemory_.reserve(size)) {
        return true;
    }
    // The cache gives up its trees before a reader is refused; readers still sending them
    // keep them until they are done.
    {
        std::lock_guard lock(cacheMutex_);
        cache_.clear();
        nextCacheSlot_ = 0;
    }
    return answerMemory_.reserve(size);
}

void RecordTree::forgetTreesOverlapping(std::string_view key) {
    std::lock_guard lock(cacheMutex_);
    if (std::erase_if(cache_, [&](const CachedTree& entry) { return overlap(entry.key, key); })) {
        nextCacheSlot_ = 0;
    }
}

// The documents are taken out under the lock (names and shared texts: a few milliseconds for
// a hundred thousand), the text is built after it, so the writer waits for the copy only.
std::expected<Text, std::string> RecordTree::assembleSubtree(
    std::string_view key, std::shared_lock<WriterFirstMutex>& lock) const {
    static const Text kNull = makeText("null");
    const auto [first, last] = descendants(documents_, key);
    if (first == last) {
        return kNull;
    }
    const std::size_t skip = key.empty() ? 0 : key.size() + 1;
    std::size_t size = 2;
    std::size_t count = 0;
    for (auto it = first; it != last; ++it) {
        size += it->first.size() - skip + it->second->size() + 8;
        ++count;
    }
    if (!reserve(size)) {
        return std::unexpected(kBusy);
    }
    std::vector<std::pair<std::string, Text>> entries;
    entries.reserve(count);
    for (auto it = first; it != last; ++it) {
        entries.emplace_back(std::string_view(it->first).substr(skip), it->second);
    }
    const std::uint64_t version = treeVersion_.load();
    const std::string cacheKey(key);
    lock.unlock();

    std::string out;
    out.reserve(size);
    out += '{';
    std::vector<std::string_view> open;  // nested objects opened below `key`
    std::vector<std::string_view> names;
    bool needComma = false;
    for (const auto& [name, document] : entries) {
        splitKey(name, names);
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
        out += *document;
        needComma = true;
    }
    out.append(open.size() + 1, '}');
    Text text = answerMemory_.charge(std::move(out), size);
    if (text->size() >= kSmallestCachedTree) {
        cacheTree(cacheKey, text, version);
    }
    return text;
}

WritePlan RecordTree::plan(const KeyPath& path, std::optional<std::string_view> value) const {
    const std::string key = storageKey(path);
    if (const auto ancestor = ancestorDocument(key, path.names.size())) {
        const auto& [document, depth] = *ancestor;
        const auto rest = std::span(path.names).subspan(depth);
        WritePlan plan{document->first, {}};
        if (value) {
            plan.changes.push_back(
                {Change::Kind::Put, document->first, setAt(*document->second, rest, *value)});
        } else if (auto removed = removeAt(*document->second, rest)) {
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
    std::vector<Text> texts;  // made before taking the lock, so readers wait less
    texts.reserve(changes.size());
    for (const Change* change : changes) {
        texts.push_back(change->kind == Change::Kind::Put ? makeText(change->value) : nullptr);
    }
    std::unique_lock lock(mutex_);
    {
        std::lock_guard cacheLock(cacheMutex_);
        ++treeVersion_;
    }
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const Change& change = *changes[i];
        forgetTreesOverlapping(change.key);
        if (change.kind == Change::Kind::EraseSubtree) {
            eraseSubtree(change.key);
        } else {
            documents_.insert_or_assign(change.key, std::move(texts[i]));
        }
    }
}

std::size_t RecordTree::documentCount() const {
    std::shared_lock lock(mutex_);
    return documents_.size();
}

}  // namespace kl::store
