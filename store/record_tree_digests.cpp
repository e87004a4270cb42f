// RecordTree's kept digests: a large subtree's digest, once asked for, is kept and moved with
// each change below it, since a digest is a sum over the documents (each weighed by its path):
// a change adds what it puts and takes off what it replaces or erases.

#include <mutex>
#include <utility>

#include "store/entity_tag.h"
#include "store/record_tree.h"
#include "store/record_tree_parts.h"

namespace kl::store {

using tree_parts::digestFrom;
using tree_parts::overlap;

std::optional<ValueDigest> RecordTree::keptDigest(std::string_view key) const {
    std::lock_guard lock(digestMutex_);
    if (const auto kept = keptDigests_.find(key); kept != keptDigests_.end()) {
        return kept->second;
    }
    return std::nullopt;
}

ValueDigest RecordTree::subtreeDigest(std::string_view key, Documents::const_iterator first,
                                      Documents::const_iterator last, bool keep) const {
    if (const auto kept = keptDigest(key)) {
        return *kept;
    }
    const std::size_t skip = key.empty() ? 0 : key.size() + 1;
    ValueDigest digest;
    std::size_t count = 0;
    for (auto it = first; it != last; ++it, ++count) {
        digest += digestFrom(std::string_view(it->second->key).substr(skip), it->second->digest);
    }
    if (keep || count >= kKeptDigestDocuments) {
        std::lock_guard lock(digestMutex_);
        if (keptDigests_.size() >= kMaxKeptDigests) {
            keptDigests_.erase(keptDigests_.begin());
        }
        keptDigests_.emplace(key, digest);
    }
    return digest;
}

void RecordTree::addToKeptAncestors(std::string_view key, ValueDigest delta) {
    // From the key up: the delta weighed by the path below each ancestor in turn.
    while (!key.empty()) {
        const std::size_t cut = key.rfind(kKeySeparator);
        const std::size_t start = cut == std::string_view::npos ? 0 : cut + 1;
        delta = digestBelow(key.substr(start), delta);
        key = key.substr(0, cut == std::string_view::npos ? 0 : cut);
        if (const auto kept = keptDigests_.find(key); kept != keptDigests_.end()) {
            kept->second += delta;
        }
    }
}

void RecordTree::keepDigestsOfErase(const std::string& key) {
    if (keptDigests_.empty()) {
        return;
    }
    ValueDigest gone;
    if (const auto own = documents_.find(std::string_view(key)); own != documents_.end()) {
        gone = own->second->digest;
    } else {
        const auto [first, last] = descendants(key);
        gone = subtreeDigest(key, first, last);
    }
    // The kept subtrees below the key go with it; the key's own, if kept, is empty now and
    // is filled again by the puts that follow.
    for (auto it = keptDigests_.lower_bound(key);
         it != keptDigests_.end() && overlap(it->first, key);) {
        if (it->first.size() > key.size()) {
            it = keptDigests_.erase(it);
        } else {
            it->second = {};
            ++it;
        }
    }
    if (key.empty()) {
        return;
    }
    ValueDigest delta;
    delta -= gone;
    addToKeptAncestors(key, delta);
}

void RecordTree::keepDigestsOfPut(std::string_view key, const Document* before,
                                  const Document& after) {
    if (keptDigests_.empty()) {
        return;
    }
    // A key that holds a document is no subtree.
    if (const auto own = keptDigests_.find(key); own != keptDigests_.end()) {
        keptDigests_.erase(own);
    }
    ValueDigest delta = after.digest;
    if (before) {
        delta -= before->digest;
    }
    addToKeptAncestors(key, delta);
}

}  // namespace kl::store
