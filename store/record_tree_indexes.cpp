// RecordTree's indexes: the ordered children of a key, built when first asked for (or at
// start when declared), and the members' values they are ordered by.

#include <algorithm>
#include <mutex>
#include <span>
#include <thread>

#include "store/json_text.h"
#include "store/record_tree.h"
#include "store/record_tree_parts.h"

namespace kl::store {

using tree_parts::childKeyOf;

namespace {

// The sort value of the member at `member` of a document's text, if it has one.
std::optional<SortValue> memberValue(std::string_view text, std::span<const std::string> member) {
    const auto value = descend(text, member);
    // A member that holds null counts as missing, so such a child gets no entry in an index
    // ordered by that member.
    if (!value || *value == "null") {
        return std::nullopt;
    }
    return sortValueOf(value);
}

}  // namespace

// Nothing when the child is not there or has no such member.
std::optional<SortValue> RecordTree::childValue(const Index& index, std::string_view child) const {
    // A child without a document of its own is passed on as null. The overload then looks for its
    // value among the documents below it.
    const auto own = documents_.find(std::string_view(childKeyOf(index.key, child)));
    return childValue(index, child, own == documents_.end() ? nullptr : own->second.get());
}

void RecordTree::childValues(const IndexesByName& byName, std::string_view child,
                             std::vector<std::optional<SortValue>>& values) const {
    // Cleared before the early return, so a caller that reuses the vector never sees the values of
    // an earlier child.
    values.clear();
    if (byName.empty()) {
        return;
    }
    // The indexes in `byName` all order the children of the same key, so the first one's key
    // serves for the single lookup.
    const auto own =
        documents_.find(std::string_view(childKeyOf(byName.begin()->second->key, child)));
    const Document* doc = own == documents_.end() ? nullptr : own->second.get();
    for (const auto& [name, index] : byName) {
        // A missing value is pushed too, as an empty optional, so that the value at position i
        // belongs to the i-th index of the map.
        values.push_back(childValue(*index, child, doc));
    }
}

// The value comes from one of three places: the child's own document, the documents spread below
// it, or nowhere when neither exists. An order by key needs only the child's existence, so it
// never looks into a text.
std::optional<SortValue> RecordTree::childValue(const Index& index, std::string_view child,
                                                const Document* own) const {
    const auto keyValue = [&] {
        SortValue value;
        value.rank = SortValue::Rank::String;
        value.text = child;
        return value;
    };
    if (own) {
        switch (index.order) {
            case Query::Order::Key:
                return keyValue();
            case Query::Order::Value:
                return sortValueOf(own->text);
            case Query::Order::Member:
                return memberValue(own->text, index.member);
        }
    }
    const std::string childKey = childKeyOf(index.key, child);
    if (!hasDescendants(childKey)) {
        return std::nullopt;
    }
    if (index.order == Query::Order::Key) {
        return keyValue();
    }
    // A child with documents only below it is an object, so its rank is known without assembling
    // its text.
    SortValue object;
    object.rank = SortValue::Rank::Object;
    if (index.order == Query::Order::Value) {
        return object;
    }
    // Walks down the member's path until a document is met, then takes the rest of the path from
    // its text. With / for the separator, child c/u and member a, b: c/u/a is tried first and, if
    // stored, b is read inside it; otherwise c/u/a/b is tried.
    std::string memberKey = childKey;
    for (std::size_t i = 0; i < index.member.size(); ++i) {
        memberKey += kKeySeparator;
        memberKey += index.member[i];
        if (const auto doc = documents_.find(std::string_view(memberKey));
            doc != documents_.end()) {
            return memberValue(doc->second->text, std::span(index.member).subspan(i + 1));
        }
    }
    // No document on the way or at the member itself: it is an object if documents lie below it,
    // and missing otherwise.
    return hasDescendants(memberKey) ? std::optional(object) : std::nullopt;
}

// Goes from child to child, not from document to document, and stops at the first child beyond
// `most`. With `most` 2, a third child is met when `count` is 2 and gives true; with exactly two
// the range ends first.
bool RecordTree::hasMoreChildren(std::string_view key, std::size_t most) const {
    auto [it, last] = descendants(key);
    const std::size_t skip = key.empty() ? 0 : key.size() + 1;
    for (std::size_t count = 0; it != last; ++count) {
        if (count == most) {
            return true;
        }
        const std::string_view below = std::string_view(it->second->key).substr(skip);
        const std::string_view child = below.substr(0, below.find(kKeySeparator));
        if (child.size() == below.size()) {
            ++it;
        } else {
            // The documents below one child share its key and the separator as a prefix, so they
            // lie next to each other. The first key not below that prefix is found by searching
            // for the child's key followed by the character after the separator: one lookup,
            // however many documents the child has.
            std::string next = childKeyOf(key, child);
            next += static_cast<char>(kKeySeparator + 1);
            it = documents_.lower_bound(std::string_view(next));
        }
    }
    return false;
}

// Only a yes is remembered, so a key that has shrunk may still be called too large for up to a
// second, while a smaller one is counted on each call. That count ends after at most
// kMaxScannedChildren + 1 children.
bool RecordTree::tooManyToScan(std::string_view key) const {
    constexpr auto kRecount = std::chrono::seconds(1);
    constexpr std::size_t kKeptKeys = 1024;
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(largeMutex_);
        if (const auto known = knownLarge_.find(key);
            known != knownLarge_.end() && now - known->second < kRecount) {
            return true;
        }
    }
    // Counted without largeMutex_, so a long walk does not hold up readers asking about other
    // keys. Two readers may count the same key at once; the later one just overwrites the time.
    if (!hasMoreChildren(key, kMaxScannedChildren)) {
        return false;
    }
    std::lock_guard lock(largeMutex_);
    // Forgetting everything keeps the map bounded and costs no more than a recount for each key.
    if (knownLarge_.size() >= kKeptKeys) {
        knownLarge_.clear();
    }
    knownLarge_.insert_or_assign(std::string(key), now);
    return true;
}

// The children's first documents, then their values, worked out on a few threads for many
// children.
void RecordTree::fillIndex(Index& index) const {
    // Both fields point into documents held by the tree, so the caller's lock on the tree must
    // last until the index is filled. The helper threads take no lock themselves.
    struct Child {
        const Document* first;
        std::string_view name;
    };
    std::vector<Child> children;
    const auto [first, last] = descendants(index.key);
    const std::size_t skip = index.key.empty() ? 0 : index.key.size() + 1;
    for (auto it = first; it != last; ++it) {
        const std::string_view below = std::string_view(it->second->key).substr(skip);
        const std::string_view child = below.substr(0, below.find(kKeySeparator));
        // A child's documents are adjacent in key order, so comparing with the last name is enough
        // to list each child once.
        if (children.empty() || child != children.back().name) {
            children.push_back({it->second.get(), child});
        }
    }
    // Sized before the threads start: each writes only the slots of its own range, so they need no
    // lock between them.
    std::vector<std::optional<SortValue>> values(children.size());
    const auto work = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const Child& child = children[i];
            // When nothing follows the child's name in the key, this first document is the child's
            // own, and its text can be used without another lookup.
            if (child.first->key.size() - skip == child.name.size() &&
                index.order == Query::Order::Member) {
                values[i] = memberValue(child.first->text, index.member);
            } else {
                values[i] = childValue(index, child.name);
            }
        }
    };
    // hardware_concurrency() may return 0 when the number is unknown; the clamp makes that one
    // thread.
    const std::size_t threads =
        children.size() < 65536 ? 1 : std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> helpers;
    // Rounded up so that no child is left over: 65537 children on 4 threads give shares of 16385,
    // the last one cut to 16382 by the min below.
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
    // Sorted first, so that each insertion below belongs at the end, where its hint points.
    std::sort(entries.begin(), entries.end(), Index::Less{});
    index.entries.clear();
    index.bytes = 0;
    for (auto& entry : entries) {
        // Measured before the entry is moved from, while it still has its text.
        index.bytes += Index::entryBytes(entry);
        index.entries.insert(index.entries.end(), std::move(entry));
    }
}

// The caller holds the tree's lock and indexMutex_. The index stays owned by `indexes_`, and a
// later call may drop it to make room, so the pointer must not be kept beyond indexMutex_.
RecordTree::Index* RecordTree::indexFor(std::string_view key, const Query& query) const {
    const std::string name = query.indexName();
    auto parent = indexes_.find(key);
    if (parent != indexes_.end()) {
        if (const auto found = parent->second.find(name); found != parent->second.end()) {
            found->second->lastUse = ++indexUses_;
            return found->second.get();
        }
    }
    auto index = std::make_unique<Index>();
    index->key = std::string(key);
    index->order = query.order;
    index->member = query.member;
    index->declared =
        query.order == Query::Order::Member && declarations_.declares(key, query.member);
    index->lastUse = ++indexUses_;
    // Filled before room is made, since its size is known only afterwards.
    fillIndex(*index);

    // The least recently used of those not declared go, while there are too many or they
    // take too much memory.
    const auto tooMany = [&] {
        std::size_t count = 0;
        for (const auto& [k, byName] : indexes_) {
            for (const auto& [n, other] : byName) {
                count += other->declared ? 0 : 1;
            }
        }
        // The new index is not in the count yet: with 64 undeclared ones kept, one goes and the
        // new one brings the number back to 64.
        return !index->declared && count >= kMaxIndexes;
    };
    const auto tooLarge = [&] {
        return !index->declared && indexBytes_ + index->bytes > indexMemory_;
    };
    while (tooMany() || tooLarge()) {
        auto oldestParent = indexes_.end();
        std::map<std::string, std::unique_ptr<Index>>::iterator oldest;
        for (auto p = indexes_.begin(); p != indexes_.end(); ++p) {
            for (auto i = p->second.begin(); i != p->second.end(); ++i) {
                // `oldest` points nowhere until a first candidate is found, so the test of
                // `oldestParent` must come before its use is compared.
                if (!i->second->declared && (oldestParent == indexes_.end() ||
                                             i->second->lastUse < oldest->second->lastUse)) {
                    oldestParent = p;
                    oldest = i;
                }
            }
        }
        if (oldestParent == indexes_.end()) {
            return nullptr;  // only declared ones left, and no room beside them
        }
        indexBytes_ -= oldest->second->bytes;
        oldestParent->second.erase(oldest);
        if (oldestParent->second.empty()) {
            indexes_.erase(oldestParent);
        }
    }
    // Looked up again because making room may have erased this key's map, leaving the earlier
    // iterator invalid.
    parent = indexes_.find(key);
    if (parent == indexes_.end()) {
        parent = indexes_.emplace(std::string(key), std::map<std::string, std::unique_ptr<Index>>{})
                     .first;
    }
    indexBytes_ += index->bytes;
    Index* made = index.get();
    parent->second.emplace(name, std::move(index));
    return made;
}

namespace {

// Takes the name from indexName(), as indexFor does, so that a query finds the index built here.
std::string memberIndexName(const std::vector<std::string>& member) {
    Query query;
    query.member = member;
    return query.indexName();
}

}  // namespace

// The indexes are filled side by side, then kept.
void RecordTree::buildDeclaredIndexes() {
    // Held exclusively until the builders are joined: they read the documents without locking the
    // tree themselves.
    std::unique_lock lock(mutex_);
    std::lock_guard indexLock(indexMutex_);
    std::vector<std::unique_ptr<Index>> made;
    for (const auto& [collection, members] : declarations_.collections()) {
        for (const auto& member : members) {
            // An index already made is passed over, so its bytes are not counted twice.
            if (const auto parent = indexes_.find(collection);
                parent != indexes_.end() && parent->second.contains(memberIndexName(member))) {
                continue;
            }
            auto index = std::make_unique<Index>();
            index->key = collection;
            index->member = member;
            index->declared = true;
            made.push_back(std::move(index));
        }
    }
    std::vector<std::thread> builders;
    for (auto& index : made) {
        // Refers to an element of `made`, which must not grow or shrink while the builders run.
        builders.emplace_back([this, &index] { fillIndex(*index); });
    }
    // The collections' digests too, kept however few their children are now, so that no
    // write's answer walks one for its tag, not even after an import.
    for (const auto& [collection, members] : declarations_.collections()) {
        // A collection stored as a single document has that document's digest, so there is no
        // subtree digest to keep.
        if (!documents_.contains(std::string_view(collection))) {
            builders.emplace_back([this, key = collection] {
                const auto [first, last] = descendants(key);
                subtreeDigest(key, first, last, true);
            });
        }
    }
    for (auto& builder : builders) {
        builder.join();
    }
    // The shared counters and `indexes_` are touched only after the joins, by this thread alone.
    // No room is made here, as declared indexes may exceed the index memory.
    for (auto& index : made) {
        indexBytes_ += index->bytes;
        index->lastUse = ++indexUses_;
        const std::string name = memberIndexName(index->member);
        indexes_[index->key].emplace(name, std::move(index));
    }
}

}  // namespace kl::store
