#include "store/record_tree.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <thread>

#include "store/entity_tag.h"
#include "store/json_text.h"

namespace kl::store {

struct RecordTree::Index {
    struct Entry {
        SortValue value;
        std::string child;
    };
    struct Less {
        using is_transparent = void;
        bool operator()(const Entry& a, const Entry& b) const {
            const auto order = a.value <=> b.value;
            return order != 0 ? order < 0 : a.child < b.child;
        }
        bool operator()(const Entry& a, const SortValue& v) const { return a.value < v; }
        bool operator()(const SortValue& v, const Entry& a) const { return v < a.value; }
    };

    std::string key;  // whose children it orders
    Query::Order order = Query::Order::Member;
    std::vector<std::string> member;
    std::set<Entry, Less> entries;
    std::uint64_t lastUse = 0;
};

namespace {

// Whether one key is the other or an ancestor of it.
bool overlap(std::string_view a, std::string_view b) {
    if (a.size() > b.size()) {
        std::swap(a, b);
    }
    return a.empty() ||
           (b.starts_with(a) && (b.size() == a.size() || b[a.size()] == kKeySeparator));
}

std::string childKeyOf(std::string_view key, std::string_view child) {
    std::string out(key);
    if (!out.empty()) {
        out += kKeySeparator;
    }
    out += child;
    return out;
}

// Whether a member's name can be the name of a key of its own.
bool canBeKeyName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameBytes) {
        return false;
    }
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            return false;
        }
    }
    return true;
}

constexpr std::size_t kCachedTrees = 8;
// Smaller trees are assembled again for each reader; it costs less than keeping them.
constexpr std::size_t kSmallestCachedTree = 4096;

const std::string kBusy = "the store is busy: too many large answers are waiting to be read";

Answer nullAnswer() {
    static const Text kNull = makeText("null");
    static const std::string kNullTag = entityTagOfText("null");
    return {kNull, nullptr, kNullTag, true};
}

}  // namespace

RecordTree::RecordTree(std::size_t answerMemory) : answerMemory_(answerMemory) {}

RecordTree::~RecordTree() = default;

void RecordTree::load(std::string key, std::string value) {
    Doc doc = makeDocument(std::move(key), std::move(value));
    if (documents_.empty() || documents_.rbegin()->first < doc->key) {
        documents_.emplace_hint(documents_.end(), doc->key, std::move(doc));
        return;
    }
    putDocument(std::move(doc));
}

void RecordTree::putDocument(Doc doc) {
    const auto found = documents_.lower_bound(std::string_view(doc->key));
    if (found != documents_.end() && found->first == doc->key) {
        found->second = std::move(doc);
        return;
    }
    documents_.emplace_hint(found, doc->key, std::move(doc));
}

std::pair<RecordTree::Documents::const_iterator, RecordTree::Documents::const_iterator>
RecordTree::descendants(std::string_view key) const {
    if (key.empty()) {
        return {documents_.begin(), documents_.end()};
    }
    std::string low(key);
    low += kKeySeparator;
    std::string high(key);
    high += static_cast<char>(kKeySeparator + 1);
    return {documents_.lower_bound(std::string_view(low)),
            documents_.lower_bound(std::string_view(high))};
}

bool RecordTree::hasDescendants(std::string_view key) const {
    const auto [first, last] = descendants(key);
    return first != last;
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

std::expected<Answer, std::string> RecordTree::read(const KeyPath& path) const {
    const std::string key = storageKey(path);
    std::shared_lock lock(mutex_);
    if (const auto own = documents_.find(std::string_view(key)); own != documents_.end()) {
        return Answer{textOf(own->second), nullptr, entityTag(own->second->hash),
                      own->second->text == "null"};
    }
    if (const auto ancestor = ancestorDocument(key, path.names.size())) {
        const auto rest = std::span(path.names).subspan(ancestor->second);
        const auto value = descend(ancestor->first->second->text, rest);
        if (!value || *value == "null") {
            return nullAnswer();
        }
        if (!reserve(value->size())) {
            return std::unexpected(kBusy);
        }
        return Answer{answerMemory_.charge(std::string(*value), value->size()), nullptr,
                      entityTagOfText(*value), false};
    }
    if (auto cached = cachedTree(key)) {
        return Answer{std::move(cached->text), nullptr, std::move(cached->etag), false};
    }
    return answerSubtree(key, lock);
}

CurrentTag RecordTree::currentTag(const KeyPath& path) const {
    const std::string key = storageKey(path);
    std::shared_lock lock(mutex_);
    if (const auto own = documents_.find(std::string_view(key)); own != documents_.end()) {
        return {entityTag(own->second->hash), own->second->text == "null"};
    }
    if (const auto ancestor = ancestorDocument(key, path.names.size())) {
        const auto rest = std::span(path.names).subspan(ancestor->second);
        const auto value = descend(ancestor->first->second->text, rest);
        if (!value || *value == "null") {
            return {entityTagOfText("null"), true};
        }
        return {entityTagOfText(*value), false};
    }
    if (auto cached = cachedTree(key)) {
        return {std::move(cached->etag), false};
    }
    const auto [first, last] = descendants(key);
    std::uint64_t sum = 0;
    std::size_t count = 0;
    for (auto it = first; it != last; ++it) {
        sum += it->second->entryHash;
        ++count;
    }
    if (count == 0) {
        return {entityTagOfText("null"), true};
    }
    return {entityTag(mixHashes(sum, count)), false};
}

std::optional<RecordTree::CachedTree> RecordTree::cachedTree(std::string_view key) const {
    std::lock_guard lock(cacheMutex_);
    for (const CachedTree& entry : cache_) {
        if (entry.key == key) {
            return entry;
        }
    }
    return std::nullopt;
}

// A tree is cached only when no write has come since its documents were taken (`version`);
// apply() forgets a cached tree before changing anything in it.
void RecordTree::cacheTree(std::string_view key, const Answer& answer,
                           std::uint64_t version) const {
    std::lock_guard lock(cacheMutex_);
    if (treeVersion_.load() != version) {
        return;
    }
    for (CachedTree& entry : cache_) {
        if (entry.key == key) {
            entry.text = answer.text;
            entry.etag = answer.etag;
            return;
        }
    }
    CachedTree entry{std::string(key), answer.text, answer.etag};
    if (cache_.size() < kCachedTrees) {
        cache_.push_back(std::move(entry));
        return;
    }
    cache_[nextCacheSlot_] = std::move(entry);
    nextCacheSlot_ = (nextCacheSlot_ + 1) % kCachedTrees;
}

void RecordTree::forgetTreesOverlapping(std::string_view key) {
    std::lock_guard lock(cacheMutex_);
    if (std::erase_if(cache_, [&](const CachedTree& entry) { return overlap(entry.key, key); })) {
        nextCacheSlot_ = 0;
    }
}

// The documents are taken out under the lock (shared pointers: a few milliseconds for a
// hundred thousand); the answer is written after it, so the writer waits for the copy only.
std::expected<Answer, std::string> RecordTree::answerSubtree(
    std::string_view key, std::shared_lock<WriterFirstMutex>& lock) const {
    const auto [first, last] = descendants(key);
    if (first == last) {
        return nullAnswer();
    }
    const std::size_t skip = key.empty() ? 0 : key.size() + 1;
    Subtree subtree;
    std::size_t count = 0;
    for (auto it = first; it != last; ++it) {
        subtree.size += it->second->key.size() - skip + it->second->text.size() + 8;
        subtree.hash += it->second->entryHash;
        ++count;
    }
    subtree.documents.reserve(count);
    for (auto it = first; it != last; ++it) {
        subtree.documents.push_back(it->second);
    }
    const std::uint64_t version = treeVersion_.load();
    lock.unlock();
    std::string etag = entityTag(mixHashes(subtree.hash, count));
    auto answer = answerDocuments(std::move(subtree), skip, std::move(etag));
    if (answer && answer->text && answer->text->size() >= kSmallestCachedTree) {
        cacheTree(key, *answer, version);
    }
    return answer;
}

std::expected<Answer, std::string> RecordTree::answerDocuments(Subtree subtree, std::size_t skip,
                                                               std::string etag) const {
    if (subtree.size > kStreamSize) {
        const std::size_t cost = AnswerStream::cost(subtree.documents.size());
        if (!reserve(cost)) {
            return std::unexpected(kBusy);
        }
        return Answer{
            nullptr,
            std::make_shared<AnswerStream>(std::move(subtree.documents), skip, answerMemory_, cost),
            std::move(etag), false};
    }
    if (!reserve(subtree.size + 2)) {
        return std::unexpected(kBusy);
    }
    std::string out;
    out.reserve(subtree.size + 2);
    TreeWriter writer;
    for (const Doc& doc : subtree.documents) {
        writer.add(std::string_view(doc->key).substr(skip), doc->text, out);
    }
    writer.finish(out);
    return Answer{answerMemory_.charge(std::move(out), subtree.size + 2), nullptr, std::move(etag),
                  false};
}

std::optional<SortValue> RecordTree::childValue(const Index& index, std::string_view child) const {
    const std::string childKey = childKeyOf(index.key, child);
    const auto keyValue = [&] {
        SortValue value;
        value.rank = SortValue::Rank::String;
        value.text = child;
        return value;
    };
    if (const auto own = documents_.find(std::string_view(childKey)); own != documents_.end()) {
        switch (index.order) {
            case Query::Order::Key:
                return keyValue();
            case Query::Order::Value:
                return sortValueOf(own->second->text);
            case Query::Order::Member:
                return sortValueOf(descend(own->second->text, index.member));
        }
    }
    if (!hasDescendants(childKey)) {
        return std::nullopt;
    }
    if (index.order == Query::Order::Key) {
        return keyValue();
    }
    SortValue object;
    object.rank = SortValue::Rank::Object;
    if (index.order == Query::Order::Value) {
        return object;
    }
    std::string memberKey = childKey;
    for (std::size_t i = 0; i < index.member.size(); ++i) {
        memberKey += kKeySeparator;
        memberKey += index.member[i];
        if (const auto doc = documents_.find(std::string_view(memberKey));
            doc != documents_.end()) {
            return sortValueOf(descend(doc->second->text, std::span(index.member).subspan(i + 1)));
        }
    }
    return hasDescendants(memberKey) ? object : SortValue{};
}

RecordTree::Index& RecordTree::indexFor(std::string_view key, const Query& query) const {
    const std::string name = query.indexName();
    auto parent = indexes_.find(key);
    if (parent != indexes_.end()) {
        if (const auto found = parent->second.find(name); found != parent->second.end()) {
            found->second->lastUse = ++indexUses_;
            return *found->second;
        }
    }
    std::size_t count = 0;
    for (const auto& [k, byName] : indexes_) {
        count += byName.size();
    }
    if (count >= kMaxIndexes) {
        // The least recently used goes.
        auto oldestParent = indexes_.end();
        std::map<std::string, std::unique_ptr<Index>>::iterator oldest;
        for (auto p = indexes_.begin(); p != indexes_.end(); ++p) {
            for (auto i = p->second.begin(); i != p->second.end(); ++i) {
                if (oldestParent == indexes_.end() ||
                    i->second->lastUse < oldest->second->lastUse) {
                    oldestParent = p;
                    oldest = i;
                }
            }
        }
        oldestParent->second.erase(oldest);
        if (oldestParent->second.empty()) {
            indexes_.erase(oldestParent);
        }
        parent = indexes_.find(key);
    }
    if (parent == indexes_.end()) {
        parent = indexes_.emplace(std::string(key), std::map<std::string, std::unique_ptr<Index>>{})
                     .first;
    }
    auto index = std::make_unique<Index>();
    index->key = std::string(key);
    index->order = query.order;
    index->member = query.member;
    index->lastUse = ++indexUses_;

    // The first document of each child, then their values, worked out on a few threads: the
    // writer waits for the build of an index over many children.
    struct Child {
        const Document* first;
        std::string_view name;
    };
    std::vector<Child> children;
    const auto [first, last] = descendants(key);
    const std::size_t skip = key.empty() ? 0 : key.size() + 1;
    for (auto it = first; it != last; ++it) {
        const std::string_view below = std::string_view(it->second->key).substr(skip);
        const std::string_view child = below.substr(0, below.find(kKeySeparator));
        if (children.empty() || child != children.back().name) {
            children.push_back({it->second.get(), child});
        }
    }
    std::vector<std::optional<SortValue>> values(children.size());
    const auto work = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const Child& child = children[i];
            if (child.first->key.size() - skip == child.name.size() &&
                index->order == Query::Order::Member) {
                values[i] = sortValueOf(descend(child.first->text, index->member));
            } else {
                values[i] = childValue(*index, child.name);
            }
        }
    };
    const std::size_t threads =
        children.size() < 65536 ? 1 : std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> helpers;
    const std::size_t share = (children.size() + threads - 1) / threads;
    for (std::size_t t = 1; t < threads; ++t) {
        helpers.emplace_back(work, t * share, std::min(children.size(), (t + 1) * share));
    }
    work(0, std::min(children.size(), share));
    for (auto& helper : helpers) {
        helper.join();
    }
    std::vector<Index::Entry> entries;
    entries.reserve(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (values[i]) {
            entries.push_back({std::move(*values[i]), std::string(children[i].name)});
        }
    }
    std::sort(entries.begin(), entries.end(), Index::Less{});
    for (auto& entry : entries) {
        index->entries.insert(index->entries.end(), std::move(entry));
    }
    Index& made = *index;
    parent->second.emplace(name, std::move(index));
    return made;
}

std::expected<Answer, std::string> RecordTree::query(const KeyPath& path,
                                                     const Query& query) const {
    const std::string key = storageKey(path);
    std::shared_lock lock(mutex_);
    if (const auto own = documents_.find(std::string_view(key)); own != documents_.end()) {
        return answerMembers(own->second->text, query);
    }
    if (const auto ancestor = ancestorDocument(key, path.names.size())) {
        const auto rest = std::span(path.names).subspan(ancestor->second);
        const auto value = descend(ancestor->first->second->text, rest);
        return answerMembers(value.value_or("null"), query);
    }
    if (query.shallow) {
        return answerShallow(key);
    }
    Subtree subtree;
    {
        std::lock_guard indexLock(indexMutex_);
        const Index& index = indexFor(key, query);
        auto first = index.entries.begin();
        auto last = index.entries.end();
        if (query.equalTo) {
            first = index.entries.lower_bound(*query.equalTo);
            last = index.entries.upper_bound(*query.equalTo);
        } else {
            if (query.startAt && query.endAt && *query.endAt < *query.startAt) {
                first = last;
            }
            if (query.startAt && first != last) {
                first = index.entries.lower_bound(*query.startAt);
            }
            if (query.endAt && first != last) {
                last = index.entries.upper_bound(*query.endAt);
            }
        }
        std::vector<const std::string*> children;
        if (query.limitToLast) {
            for (auto it = last; it != first && children.size() < *query.limitToLast;) {
                --it;
                children.push_back(&it->child);
            }
            std::reverse(children.begin(), children.end());
        } else {
            for (auto it = first;
                 it != last && (!query.limitToFirst || children.size() < *query.limitToFirst);
                 ++it) {
                children.push_back(&it->child);
            }
        }
        for (const std::string* child : children) {
            const std::string childKey = childKeyOf(key, *child);
            if (const auto own = documents_.find(std::string_view(childKey));
                own != documents_.end()) {
                subtree.documents.push_back(own->second);
                subtree.size += child->size() + own->second->text.size() + 8;
                continue;
            }
            const auto [below, end] = descendants(childKey);
            for (auto it = below; it != end; ++it) {
                subtree.documents.push_back(it->second);
                subtree.size += it->second->key.size() - key.size() + it->second->text.size() + 8;
            }
        }
    }
    lock.unlock();
    return answerDocuments(std::move(subtree), key.empty() ? 0 : key.size() + 1, {});
}

// A query of the members of one document: its size is bounded by what one write may store, so
// it needs no index.
std::expected<Answer, std::string> RecordTree::answerMembers(std::string_view doc,
                                                             const Query& query) const {
    std::string out;
    if (query.shallow) {
        if (doc.empty() || (doc.front() != '{' && doc.front() != '[')) {
            out = doc.empty() ? "null" : std::string(doc);
        } else {
            out = "{";
            forEachMember(doc, [&](std::string_view name, std::string_view value) {
                if (out.size() > 1) {
                    out += ',';
                }
                appendJsonString(out, name);
                out += ':';
                out += value.front() == '{' || value.front() == '[' ? "true" : value;
            });
            out += '}';
        }
    } else {
        struct Member {
            SortValue value;
            std::string name;
            std::string_view text;
        };
        std::vector<Member> members;
        forEachMember(doc, [&](std::string_view name, std::string_view value) {
            SortValue sort;
            switch (query.order) {
                case Query::Order::Key:
                    sort.rank = SortValue::Rank::String;
                    sort.text = name;
                    break;
                case Query::Order::Value:
                    sort = sortValueOf(value);
                    break;
                case Query::Order::Member:
                    sort = sortValueOf(descend(value, query.member));
                    break;
            }
            if (query.admits(sort)) {
                members.push_back({std::move(sort), std::string(name), value});
            }
        });
        std::sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
            const auto order = a.value <=> b.value;
            return order != 0 ? order < 0 : a.name < b.name;
        });
        std::span<const Member> chosen(members);
        if (query.limitToFirst && chosen.size() > *query.limitToFirst) {
            chosen = chosen.first(*query.limitToFirst);
        }
        if (query.limitToLast && chosen.size() > *query.limitToLast) {
            chosen = chosen.last(*query.limitToLast);
        }
        out = "{";
        for (const Member& member : chosen) {
            if (out.size() > 1) {
                out += ',';
            }
            appendJsonString(out, member.name);
            out += ':';
            out += member.text;
        }
        out += '}';
    }
    const std::size_t size = out.capacity();
    if (!reserve(size)) {
        return std::unexpected(kBusy);
    }
    return Answer{answerMemory_.charge(std::move(out), size), nullptr, {}, false};
}

std::expected<Answer, std::string> RecordTree::answerShallow(std::string_view key) const {
    auto [it, last] = descendants(key);
    if (it == last) {
        return nullAnswer();
    }
    const std::size_t skip = key.empty() ? 0 : key.size() + 1;
    std::string out = "{";
    while (it != last) {
        const std::string_view below = std::string_view(it->second->key).substr(skip);
        const std::string_view child = below.substr(0, below.find(kKeySeparator));
        if (out.size() > 1) {
            out += ',';
        }
        appendJsonString(out, child);
        out += ':';
        if (child.size() == below.size()) {
            const std::string& text = it->second->text;
            out += text.front() == '{' || text.front() == '[' ? std::string_view("true")
                                                              : std::string_view(text);
            ++it;
        } else {
            out += "true";
            std::string next = childKeyOf(key, child);
            next += static_cast<char>(kKeySeparator + 1);
            it = documents_.lower_bound(std::string_view(next));
        }
    }
    out += '}';
    const std::size_t size = out.capacity();
    if (!reserve(size)) {
        return std::unexpected(kBusy);
    }
    return Answer{answerMemory_.charge(std::move(out), size), nullptr, {}, false};
}

WritePlan RecordTree::plan(const KeyPath& path, std::optional<std::string_view> value) const {
    const std::string key = storageKey(path);
    if (const auto ancestor = ancestorDocument(key, path.names.size())) {
        const auto& [found, depth] = *ancestor;
        const Document& document = *found->second;
        const auto rest = std::span(path.names).subspan(depth);
        WritePlan plan{document.key, {}};
        bool splittable = document.text.size() > kSplitSize && document.text.front() == '{';
        if (splittable) {
            forEachMember(document.text, [&](std::string_view name, std::string_view) {
                splittable = splittable && canBeKeyName(name);
            });
        }
        if (splittable) {
            // One document per member from now on; the member on the path takes the write.
            plan.changes.push_back({Change::Kind::EraseSubtree, document.key, {}});
            bool written = false;
            forEachMember(document.text, [&](std::string_view name, std::string_view member) {
                std::string memberKey = childKeyOf(document.key, name);
                if (name != rest.front()) {
                    if (member != "null") {
                        plan.changes.push_back(
                            {Change::Kind::Put, std::move(memberKey), std::string(member)});
                    }
                    return;
                }
                written = true;
                std::optional<std::string> changed;
                if (rest.size() == 1) {
                    changed = value ? std::optional<std::string>(*value) : std::nullopt;
                } else if (value) {
                    changed = setAt(member, rest.subspan(1), *value);
                } else {
                    changed = removeAt(member, rest.subspan(1)).value_or(std::string(member));
                }
                if (changed && *changed != "null") {
                    plan.changes.push_back(
                        {Change::Kind::Put, std::move(memberKey), std::move(*changed)});
                }
            });
            if (!written && value) {
                plan.changes.push_back({Change::Kind::Put, childKeyOf(document.key, rest.front()),
                                        setAt({}, rest.subspan(1), *value)});
            }
            return plan;
        }
        if (value) {
            plan.changes.push_back(
                {Change::Kind::Put, document.key, setAt(document.text, rest, *value)});
        } else if (auto removed = removeAt(document.text, rest)) {
            plan.changes.push_back({Change::Kind::Put, document.key, std::move(*removed)});
        }
        return plan;
    }
    WritePlan plan{key, {}};
    if (hasDescendants(key) || documents_.contains(std::string_view(key))) {
        plan.changes.push_back({Change::Kind::EraseSubtree, key, {}});
    }
    if (value) {
        plan.changes.push_back({Change::Kind::Put, key, std::string(*value)});
    }
    return plan;
}

void RecordTree::eraseSubtree(const std::string& key) {
    const auto [first, last] = descendants(key);
    documents_.erase(first, last);
    if (const auto own = documents_.find(std::string_view(key)); own != documents_.end()) {
        documents_.erase(own);
    }
}

void RecordTree::apply(const std::vector<const Change*>& changes) {
    std::vector<Doc> made;  // made before taking the lock, so readers wait less
    made.reserve(changes.size());
    for (const Change* change : changes) {
        made.push_back(change->kind == Change::Kind::Put ? makeDocument(change->key, change->value)
                                                         : nullptr);
    }
    std::unique_lock lock(mutex_);
    {
        std::lock_guard cacheLock(cacheMutex_);
        ++treeVersion_;
    }

    // The children whose place in an index the changes may move, with their place before;
    // and the indexes whose key itself is written over, which are dropped.
    struct Moved {
        Index* index;
        std::string child;
        std::optional<SortValue> before;
    };
    std::vector<Moved> moved;
    std::set<Index*> dropped;
    if (!indexes_.empty()) {
        std::set<std::pair<Index*, std::string>> seen;
        for (const Change* change : changes) {
            const std::string_view key = change->key;
            // Indexes of proper ancestors of the key: the root, then each ancestor.
            for (std::size_t end = 0; !key.empty() && end != std::string_view::npos;
                 end = key.find(kKeySeparator, end + 1)) {
                const std::string_view parent = key.substr(0, end);
                const auto found = indexes_.find(parent);
                if (found == indexes_.end()) {
                    continue;
                }
                const std::string_view below = key.substr(parent.empty() ? 0 : end + 1);
                const std::string child(below.substr(0, below.find(kKeySeparator)));
                for (auto& [name, index] : found->second) {
                    if (seen.emplace(index.get(), child).second) {
                        moved.push_back({index.get(), child, childValue(*index, child)});
                    }
                }
            }
            // Indexes at the key or below it.
            for (auto it = indexes_.lower_bound(key);
                 it != indexes_.end() && overlap(it->first, key); ++it) {
                if (it->first.size() < key.size()) {
                    continue;
                }
                for (auto& [name, index] : it->second) {
                    dropped.insert(index.get());
                }
            }
        }
    }

    for (std::size_t i = 0; i < changes.size(); ++i) {
        const Change& change = *changes[i];
        forgetTreesOverlapping(change.key);
        if (change.kind == Change::Kind::EraseSubtree) {
            eraseSubtree(change.key);
        } else {
            putDocument(std::move(made[i]));
        }
    }

    for (Moved& m : moved) {
        if (dropped.contains(m.index)) {
            continue;
        }
        std::optional<SortValue> after = childValue(*m.index, m.child);
        if (m.before == after) {
            continue;
        }
        if (m.before) {
            m.index->entries.erase(Index::Entry{std::move(*m.before), m.child});
        }
        if (after) {
            m.index->entries.insert(Index::Entry{std::move(*after), std::move(m.child)});
        }
    }
    if (!dropped.empty()) {
        for (auto parent = indexes_.begin(); parent != indexes_.end();) {
            std::erase_if(parent->second,
                          [&](const auto& entry) { return dropped.contains(entry.second.get()); });
            parent = parent->second.empty() ? indexes_.erase(parent) : std::next(parent);
        }
    }
}

std::size_t RecordTree::documentCount() const {
    std::shared_lock lock(mutex_);
    return documents_.size();
}

std::size_t RecordTree::indexCount() const {
    std::shared_lock lock(mutex_);
    std::lock_guard indexLock(indexMutex_);
    std::size_t count = 0;
    for (const auto& [key, byName] : indexes_) {
        count += byName.size();
    }
    return count;
}

}  // namespace kl::store
