/*
 * Keeps a tree of JSON values as a sorted map of documents, each holding the whole value at its
 * key, and answers reads at, inside or above a document. A write goes through two steps: plan()
 * works out the changes without making them, and apply() makes them under the exclusive lock.
 * Readers share that lock and, for a large subtree, hold it only while they collect document
 * pointers. Assembled trees, digests and ordered indexes are kept beside the documents, and
 * apply() brings them up to date in the same locked step. Where both are needed, mutex_ is taken
 * before cacheMutex_ or indexMutex_.
 */
#include "store/record_tree.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <utility>

#include "store/entity_tag.h"
#include "store/json_text.h"
#include "store/record_tree_parts.h"

namespace kl::store {

using tree_parts::canBeKeyName;
using tree_parts::childKeyOf;
using tree_parts::digestFrom;
using tree_parts::kBusy;
using tree_parts::nullAnswer;
using tree_parts::overlap;

namespace {

// `doc` without the member at `path` and without the objects on the way that this leaves
// empty, "{}" when nothing is left; nothing when there is no such member.
std::optional<std::string> removePruning(std::string_view doc, std::span<const std::string> path) {
    // `path` must hold at least one name, or size() - 1 would wrap around. Removing a/b from
    // {"a":{"b":1},"c":2} first leaves {"a":{},"c":2}; depth 1 then finds "{}" at a and removes it
    // too, giving {"c":2}. The walk goes from the inside out and stops at the first object that
    // still has members.
    auto removed = removeAt(doc, path);
    for (std::size_t depth = path.size() - 1; removed && depth > 0; --depth) {
        if (descend(*removed, path.first(depth)) != "{}") {
            break;
        }
        removed = removeAt(*removed, path.first(depth));
    }
    return removed;
}

constexpr std::size_t kCachedTrees = 8;
// Smaller trees are assembled again for each reader; it costs less than keeping them.
constexpr std::size_t kSmallestCachedTree = 4096;

}  // namespace

RecordTree::RecordTree(std::size_t answerMemory, IndexDeclarations declarations,
                       std::size_t indexMemory)
    : answerMemory_(answerMemory),
      declarations_(std::move(declarations)),
      indexMemory_(indexMemory) {}

RecordTree::~RecordTree() = default;

// Keys that arrive in ascending order are appended at the end without a search; others, and
// repeated keys, go through putDocument(), where the last value wins. No lock is taken and neither
// indexes nor cached trees are touched, so loading has to be over before the tree is shared with
// readers.
void RecordTree::load(std::string key, std::string value) {
    Doc doc = makeDocument(std::move(key), std::move(value));
    if (documents_.empty() || documents_.rbegin()->first < doc->key) {
        documents_.emplace_hint(documents_.end(), doc->key, std::move(doc));
        return;
    }
    putDocument(std::move(doc));
}

// Returns the document that was replaced, or null when the key is new; apply() needs the old one
// for the kept digests. The single lower_bound() serves both as the lookup and as the hint for the
// insertion.
Doc RecordTree::putDocument(Doc doc) {
    const auto found = documents_.lower_bound(std::string_view(doc->key));
    if (found != documents_.end() && found->first == doc->key) {
        return std::exchange(found->second, std::move(doc));
    }
    documents_.emplace_hint(found, doc->key, std::move(doc));
    return nullptr;
}

// In sorted order the keys below `key` form one run, from key + S up to but not including key + (S
// + 1), where S is the separator. For "a" the run takes in aSb and aSbSc, but neither "a" itself
// nor "ab". The empty key is different: its range is the whole map, including a document stored at
// the root.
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

// Looks for a document at a proper ancestor, never at the key itself, and returns it with the
// number of names in its key. For the names a, b, c it tries the root, "a" and "aSb", S being the
// separator. A find at "a" returns depth 1, so subspan(1) of the names leaves b, c as the path
// inside that document.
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
        // `end` stands on a separator from the second round on and has to step over it; in the
        // first round it is 0, where the first name begins.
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

// Looks in the cheapest places first: a document at the key, a value inside an ancestor document,
// a cached tree, and last a tree assembled from the documents below. The shared lock is held
// across all these lookups, so no write can fall between them.
std::expected<Answer, std::string> RecordTree::read(const KeyPath& path) const {
    const std::string key = storageKey(path);
    std::shared_lock lock(mutex_);
    if (const auto own = documents_.find(std::string_view(key)); own != documents_.end()) {
        return Answer{textOf(own->second), nullptr, entityTagOf(own->second->digest),
                      own->second->text == "null"};
    }
    if (const auto ancestor = ancestorDocument(key, path.names.size())) {
        const auto rest = std::span(path.names).subspan(ancestor->second);
        const auto value = descend(ancestor->first->second->text, rest);
        if (!value || *value == "null") {
            return nullAnswer();
        }
        // Room is reserved before the value is copied out of its document, so a reader that does
        // not fit is turned away before any memory is spent on it.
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

// Goes through the same cases as read(), in the same order, but builds no answer and reserves no
// answer memory. The two must stay in step, since a tag from here is only useful if it equals the
// one read() gives for the same state. A missing value has the tag of "null".
CurrentTag RecordTree::currentTag(const KeyPath& path) const {
    const std::string key = storageKey(path);
    std::shared_lock lock(mutex_);
    if (const auto own = documents_.find(std::string_view(key)); own != documents_.end()) {
        return {entityTagOf(own->second->digest), own->second->text == "null"};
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
    if (first == last) {
        return {entityTagOfText("null"), true};
    }
    return {entityTagOf(subtreeDigest(key, first, last)), false};
}

// Returns a copy of the entry, because its slot may be overwritten or erased as soon as
// cacheMutex_ is released.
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
    // apply() raises treeVersion_ under this same mutex, so no write can slip in between the test
    // and the store. A tree stored just before the version rises is still caught, because apply()
    // then forgets the trees its changes overlap.
    if (treeVersion_.load() != version) {
        return;
    }
    // Two readers may assemble the same tree at once; overwriting the entry keeps a key from
    // taking two slots.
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
    // Once full, slots are replaced in turn regardless of use: the ninth tree goes into slot 0,
    // the tenth into slot 1.
    cache_[nextCacheSlot_] = std::move(entry);
    nextCacheSlot_ = (nextCacheSlot_ + 1) % kCachedTrees;
}

// After an erase the cache has free slots again, so new trees are appended until it is full, and
// replacement then starts over at slot 0.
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
    // The caller passes its held lock. It comes back released, except when there is nothing below
    // the key.
    const auto [first, last] = descendants(key);
    if (first == last) {
        return nullAnswer();
    }
    // The answer names its members relative to `key`, so the key and one separator are cut from
    // the front of each document key; the root has no prefix to cut.
    const std::size_t skip = key.empty() ? 0 : key.size() + 1;
    Subtree subtree;
    std::size_t count = 0;
    for (auto it = first; it != last; ++it) {
        // An estimate of the text to come: relative key, value and 8 bytes more for each document.
        // Under "a", a document with a four-character key and the value 12 adds 4 - 2 + 2 + 8 =
        // 12.
        subtree.size += it->second->key.size() - skip + it->second->text.size() + 8;
        ++count;
    }
    subtree.documents.reserve(count);
    for (auto it = first; it != last; ++it) {
        subtree.documents.push_back(it->second);
    }
    // The version and the kept digest must be read before unlocking. apply() needs the exclusive
    // lock to change either, so here they still belong to the documents just collected.
    const std::uint64_t version = treeVersion_.load();
    const std::optional<ValueDigest> kept = keptDigest(key);
    lock.unlock();
    ValueDigest digest;
    if (kept) {
        digest = *kept;
    } else {
        // Without a kept digest, the tree's digest is summed from those of its documents, each
        // combined with its relative key. This can run without the lock, since the collected
        // pointers keep the documents alive.
        for (const Doc& doc : subtree.documents) {
            digest += digestFrom(std::string_view(doc->key).substr(skip), doc->digest);
        }
    }
    std::string etag = entityTagOf(digest);
    auto answer = answerDocuments(std::move(subtree), key, std::move(etag));
    if (answer && answer->text && answer->text->size() >= kSmallestCachedTree) {
        cacheTree(key, *answer, version);
    }
    return answer;
}

// Only describes the changes; an empty `value` means a delete. No lock is taken, so it must not
// run alongside apply(), and the plan holds only while the documents stay as they were. When an
// ancestor document covers the path, the write goes into that document, or into the members it is
// split into, so that no document comes to lie beneath another.
WritePlan RecordTree::plan(const KeyPath& path, std::optional<std::string_view> value) const {
    const std::string key = storageKey(path);
    if (const auto ancestor = ancestorDocument(key, path.names.size())) {
        const auto& [found, depth] = *ancestor;
        const Document& document = *found->second;
        const auto rest = std::span(path.names).subspan(depth);
        WritePlan plan{document.key, {}};
        // Only a large object is split, and only if every member name can serve as part of a key;
        // a single unsuitable name keeps the document whole.
        bool splittable = document.text.size() > kSplitSize && document.text.front() == '{';
        if (splittable) {
            forEachMember(document.text, [&](std::string_view name, std::string_view) {
                splittable = splittable && canBeKeyName(name);
            });
        }
        if (splittable) {
            // One document per member from now on; the member on the path takes the write.
            plan.changes.push_back({Change::Kind::EraseSubtree, document.key, {}});
            // The erase planned above has to stay first: changes are applied in order, and a later
            // erase of the same key would take the new member documents with it. `written` records
            // whether the path's first name was met among the members.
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
                    // Deleting a path that does not exist leaves the member as it was, and the
                    // document is still split.
                    changed = removePruning(member, rest.subspan(1)).value_or(std::string(member));
                }
                // A member that ends up null is not stored. "{}" is dropped only for a delete,
                // where it means the last member went: deleting a/b when a is {"b":1} leaves no
                // document for a, while writing {} to a stores it.
                if (changed && *changed != "null" && (value || *changed != "{}")) {
                    plan.changes.push_back(
                        {Change::Kind::Put, std::move(memberKey), std::move(*changed)});
                }
            });
            // The first name was not among the members, so a write makes a new document for it,
            // with objects built around the value for the remaining names. A delete has nothing to
            // do here.
            if (!written && value) {
                plan.changes.push_back({Change::Kind::Put, childKeyOf(document.key, rest.front()),
                                        setAt({}, rest.subspan(1), *value)});
            }
            splitCollections(plan);
            return plan;
        }
        // The ancestor document is rewritten whole, even for a small change inside it. A delete
        // that finds nothing at the path adds no change.
        if (value) {
            plan.changes.push_back(
                {Change::Kind::Put, document.key, setAt(document.text, rest, *value)});
        } else if (auto removed = removePruning(document.text, rest)) {
            // A record whose last member goes goes with it.
            plan.changes.push_back(
                *removed == "{}" ? Change{Change::Kind::EraseSubtree, document.key, {}}
                                 : Change{Change::Kind::Put, document.key, std::move(*removed)});
        }
        splitCollections(plan);
        return plan;
    }
    // With no document above the key, whatever is stored at or below it is erased first. A put
    // alone replaces only the document at the key itself and would leave older ones beneath the
    // new value.
    WritePlan plan{key, {}};
    if (hasDescendants(key) || documents_.contains(std::string_view(key))) {
        plan.changes.push_back({Change::Kind::EraseSubtree, key, {}});
    }
    if (value) {
        plan.changes.push_back({Change::Kind::Put, key, std::string(*value)});
    }
    splitCollections(plan);
    return plan;
}

// The range of descendants leaves out the key's own document, so that one is erased separately.
// For the empty key the range has already covered everything, and the find() comes up empty.
void RecordTree::eraseSubtree(const std::string& key) {
    const auto [first, last] = descendants(key);
    documents_.erase(first, last);
    if (const auto own = documents_.find(std::string_view(key)); own != documents_.end()) {
        documents_.erase(own);
    }
}

// Makes the changes in the order given, all under one exclusive lock, so readers see either none
// or all of them. The indexes are handled in two passes around the writes: the sort values of the
// affected children are noted before, and compared with the new ones after.
void RecordTree::apply(const std::vector<const Change*>& changes) {
    std::vector<Doc> made;  // made before taking the lock, so readers wait less
    made.reserve(changes.size());
    for (const Change* change : changes) {
        made.push_back(change->kind == Change::Kind::Put ? makeDocument(change->key, change->value)
                                                         : nullptr);
    }
    std::unique_lock lock(mutex_);
    {
        // Raised before any document changes: a reader that collected its documents earlier holds
        // the old number, and cacheTree() will then refuse its tree.
        std::lock_guard cacheLock(cacheMutex_);
        ++treeVersion_;
    }
    chargeStreams(changes);

    // The children whose place in the indexes of their parent the changes may move, with their
    // values before; and the indexes whose key itself is written over, which are dropped.
    struct Moved {
        // The pointer stays good because entries leave indexes_ only at the end of apply(), after
        // the last use of `moved`.
        const IndexesByName* byName;
        std::string child;
        std::vector<std::optional<SortValue>> before;
    };
    std::vector<Moved> moved;
    std::set<Index*> dropped;
    if (!indexes_.empty()) {
        std::set<std::pair<const IndexesByName*, std::string>, std::less<>> seen;
        for (const Change* change : changes) {
            const std::string_view key = change->key;
            // Indexes of proper ancestors of the key: the root, then each ancestor.
            for (std::size_t end = 0; !key.empty() && end != std::string_view::npos;
                 end = key.find(kKeySeparator, end + 1)) {
                // A change at aSbSc, S being the separator, can move child a in the indexes of the
                // root, b in those of "a" and c in those of "aSb". Their other children keep their
                // places.
                const std::string_view parent = key.substr(0, end);
                const auto found = indexes_.find(parent);
                if (found == indexes_.end() || found->second.empty()) {
                    continue;
                }
                const std::string_view below = key.substr(parent.empty() ? 0 : end + 1);
                std::string child(below.substr(0, below.find(kKeySeparator)));
                // Several changes below the same child count once, so the child is moved a single
                // time, from its value before the batch to its value after it.
                if (seen.emplace(&found->second, child).second) {
                    Moved& m = moved.emplace_back(Moved{&found->second, std::move(child), {}});
                    childValues(found->second, m.child, m.before);
                }
            }
            // Indexes at the key or below it.
            for (auto it = indexes_.lower_bound(key);
                 it != indexes_.end() && overlap(it->first, key); ++it) {
                if (it->first.size() < key.size()) {
                    continue;
                }
                // A write at or above an index's key may replace all its children at once, so the
                // index is set aside whole instead of being corrected child by child.
                for (auto& [name, index] : it->second) {
                    dropped.insert(index.get());
                }
            }
        }
    }

    for (std::size_t i = 0; i < changes.size(); ++i) {
        const Change& change = *changes[i];
        // Each step works on the state its predecessor left, so the order in the loop matters.
        // keepDigestsOfErase() is called while the documents to be erased are still in the map.
        forgetTreesOverlapping(change.key);
        if (change.kind == Change::Kind::EraseSubtree) {
            keepDigestsOfErase(change.key);
            eraseSubtree(change.key);
        } else {
            // Moving the pointer into the map does not move the document, so this reference stays
            // valid after putDocument().
            const Document& after = *made[i];
            const Doc before = putDocument(std::move(made[i]));
            keepDigestsOfPut(change.key, before.get(), after);
        }
    }

    std::vector<std::optional<SortValue>> after;
    for (Moved& m : moved) {
        childValues(*m.byName, m.child, after);
        std::size_t i = 0;
        // before[i] and after[i] belong to the i-th index of this map, so the map must not gain or
        // lose an index between the two childValues() calls.
        for (const auto& [name, index] : *m.byName) {
            std::optional<SortValue>& was = m.before[i];
            std::optional<SortValue>& now = after[i];
            ++i;
            // An index can be both moved and dropped: splitting the document at "a" erases "a" and
            // then puts its members. Such an index is left to the rebuild below. Equal values need
            // no move either.
            if (dropped.contains(index.get()) || was == now) {
                continue;
            }
            const std::size_t bytesBefore = index->bytes;
            // An entry consists of the value and the child's name, so the old value is needed to
            // find it. An empty `was` means the child had no entry, an empty `now` that it gets
            // none.
            if (was) {
                index->erase(Index::Entry{std::move(*was), m.child});
            }
            if (now) {
                index->insert(Index::Entry{std::move(*now), m.child});
            }
            // Adding before subtracting keeps the unsigned total from dipping below zero: with 50
            // in all and an index shrinking from 50 to 40, it is 50 + 40 - 50 = 40.
            indexBytes_ = indexBytes_ + index->bytes - bytesBefore;
        }
    }
    if (!dropped.empty()) {
        // A declared index is built again over what is there now; the others go.
        for (Index* index : dropped) {
            // The old size is taken off while the index still exists; the erase further down
            // destroys the undeclared ones. fillIndex() runs only now, when every change of the
            // batch is in the documents.
            indexBytes_ -= index->bytes;
            if (index->declared) {
                fillIndex(*index);
                indexBytes_ += index->bytes;
            }
        }
        for (auto parent = indexes_.begin(); parent != indexes_.end();) {
            std::erase_if(parent->second, [&](const auto& entry) {
                return !entry.second->declared && dropped.contains(entry.second.get());
            });
            // A key left without indexes is removed as well, so that the empty() test above can
            // skip the index work altogether.
            parent = parent->second.empty() ? indexes_.erase(parent) : std::next(parent);
        }
    }
}

// Counts stored documents and not records: one that was split counts once for each of its
// documents.
std::size_t RecordTree::documentCount() const {
    std::shared_lock lock(mutex_);
    return documents_.size();
}

// The shared lock keeps out apply(), which changes the total without taking indexMutex_;
// indexMutex_ guards against other holders of the shared lock.
std::size_t RecordTree::indexMemoryUsed() const {
    std::shared_lock lock(mutex_);
    std::lock_guard indexLock(indexMutex_);
    return indexBytes_;
}

// Adds up the indexes of all keys, declared or not, under the same two locks as indexMemoryUsed().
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
