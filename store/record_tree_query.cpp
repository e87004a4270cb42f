// RecordTree's queries: the answers drawn from the indexes of a key's children.

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <span>

#include "store/json_text.h"
#include "store/record_tree.h"
#include "store/record_tree_parts.h"

namespace kl::store {

using tree_parts::childKeyOf;
using tree_parts::kBusy;
using tree_parts::nullAnswer;

// Tries three places in order: a document at the key itself, an ancestor's document that has the
// key inside its text, then the documents below the key. The first two are answered from that text
// alone; only the last needs a shallow walk, a one-off scan or a kept index.
std::expected<Answer, QueryRefusal> RecordTree::query(const KeyPath& path, const Query& query,
                                                      const std::function<bool()>& mayScan) const {
    const auto refusedBusy =
        [](std::expected<Answer, std::string> answer) -> std::expected<Answer, QueryRefusal> {
        if (!answer) {
            return std::unexpected(QueryRefusal{503, std::move(answer.error())});
        }
        return std::move(*answer);
    };
    const std::string key = storageKey(path);
    std::shared_lock lock(mutex_);
    if (const auto own = documents_.find(std::string_view(key)); own != documents_.end()) {
        return refusedBusy(answerMembers(own->second->text, query));
    }
    // ancestor->second is how many names lead to the ancestor, and the rest are followed inside
    // its text: for the path a, b, c with a document at a it is 1, so descend gets b, c. A place
    // missing there counts as null.
    if (const auto ancestor = ancestorDocument(key, path.names.size())) {
        const auto rest = std::span(path.names).subspan(ancestor->second);
        const auto value = descend(ancestor->first->second->text, rest);
        return refusedBusy(answerMembers(value.value_or("null"), query));
    }
    if (query.shallow) {
        return refusedBusy(answerShallow(key));
    }
    if (query.order == Query::Order::Member && !declarations_.declares(key, query.member)) {
        const std::string refusal = "index not defined: add \"" + query.indexName().substr(1) +
                                    "\" for this collection to the store's index file";
        // Size comes before mayScan, so that a query refused for its size does not use up the
        // client's turn.
        if (tooManyToScan(key)) {
            return std::unexpected(QueryRefusal{400, refusal});
        }
        if (!mayScan()) {
            return std::unexpected(QueryRefusal{
                400, refusal + " (a small collection is ordered without one at most once a "
                               "second per client)"});
        }
        Index scanned;
        scanned.key = key;
        scanned.order = query.order;
        scanned.member = query.member;
        fillIndex(scanned);
        Subtree subtree = selected(key, scanned, query);
        // The subtree now holds the documents it needs, so the text is put together without the
        // lock and writers need not wait for it.
        lock.unlock();
        return refusedBusy(answerDocuments(std::move(subtree), key, {}));
    }
    Subtree subtree;
    {
        // Taken while mutex_ is held, an order that code using both locks has to keep. An
        // undeclared index may be dropped to regain memory, so its pointer is used only inside
        // this block.
        std::lock_guard indexLock(indexMutex_);
        const Index* index = indexFor(key, query);
        if (index == nullptr) {
            return std::unexpected(
                QueryRefusal{503, "the store is busy: its indexes take all the memory they may"});
        }
        subtree = selected(key, *index, query);
    }
    lock.unlock();
    return refusedBusy(answerDocuments(std::move(subtree), key, {}));
}

// Narrows the ordered entries to a range [first, last), applies the limit, then gathers the
// documents of the chosen children in that order. The caller holds mutex_, and indexMutex_ as well
// for a kept index, because `children` points into its entries.
RecordTree::Subtree RecordTree::selected(std::string_view key, const Index& index,
                                         const Query& query) const {
    Subtree subtree;
    auto first = index.entries.begin();
    auto last = index.entries.end();
    if (query.equalTo) {
        // Less compares an entry with a bare value without looking at the child's name, so these
        // two bounds enclose all the children of equal value.
        first = index.entries.lower_bound(*query.equalTo);
        last = index.entries.upper_bound(*query.equalTo);
    } else {
        // With a start of 5, an end of 3 and an entry of 4, the lookups would put first beyond
        // last and the walk below would miss its end. An empty range is set instead, and the tests
        // that follow leave it alone.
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
        // Walks back from the end to visit only what is wanted, then restores the order: 1, 2, 3,
        // 4 with a limit of 2 is gathered as 4, 3 and becomes 3, 4.
        for (auto it = last; it != first && children.size() < *query.limitToLast;) {
            --it;
            children.push_back(&it->child);
        }
        std::reverse(children.begin(), children.end());
    } else {
        for (auto it = first;
             it != last && (!query.limitToFirst || children.size() < *query.limitToFirst); ++it) {
            children.push_back(&it->child);
        }
    }
    for (const std::string* child : children) {
        const std::string childKey = childKeyOf(key, *child);
        // A child is either one document or a group of them below its key. The size summed here
        // later decides whether the answer is streamed and how much memory is reserved.
        if (const auto own = documents_.find(std::string_view(childKey)); own != documents_.end()) {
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
    return subtree;
}

// A query of the members of one document: its size is bounded by what one write may store, so
// it needs no index.
std::expected<Answer, std::string> RecordTree::answerMembers(std::string_view doc,
                                                             const Query& query) const {
    std::string out;
    if (query.shallow) {
        // A plain value has no members and is returned as it is. In an object, nested values
        // shrink to true: {"a":1,"b":{"c":2}} gives {"a":1,"b":true}.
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
        // Equal values fall back to the name, as in Index::Less, so that the order does not depend
        // on whether the children lie in one document or in many.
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
    // Counted by capacity, since appending may have made the string hold more memory than its
    // length shows. The same figure is reserved and handed to charge.
    const std::size_t size = out.capacity();
    if (!reserve(size)) {
        return std::unexpected(kBusy);
    }
    return Answer{answerMemory_.charge(std::move(out), size), nullptr, {}, false};
}

// Goes through the sorted documents from child to child, writing each child once. The caller holds
// mutex_, which keeps the iterators good.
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
            // The separator raised by one sorts just past all keys that begin with this child and
            // a separator, so a single lookup passes over everything below it. A child with a
            // thousand documents costs one step, and that step still ends within the descendants
            // of `key`.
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

}  // namespace kl::store
