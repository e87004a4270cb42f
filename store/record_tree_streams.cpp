// RecordTree's answers of many documents: assembled whole, or streamed from a snapshot that
// writes charge for the documents they leave to it.

#include <mutex>
#include <unordered_set>

#include "store/record_tree.h"
#include "store/record_tree_parts.h"

namespace kl::store {

using tree_parts::kBusy;
using tree_parts::overlap;

// Above kStreamSize only the stream's own cost, which depends on the number of documents, is
// reserved, and the text is written as it is read. A smaller answer is written whole, with its
// full size reserved first. Both can fail as busy before anything is built.
std::expected<Answer, std::string> RecordTree::answerDocuments(Subtree subtree,
                                                               std::string_view key,
                                                               std::string etag) const {
    const std::size_t skip = key.empty() ? 0 : key.size() + 1;
    if (subtree.size > kStreamSize) {
        const std::size_t cost = AnswerStream::cost(subtree.documents.size());
        if (!reserve(cost)) {
            return std::unexpected(kBusy);
        }
        auto stream = std::make_shared<AnswerStream>(std::move(subtree.documents), skip,
                                                     answerMemory_, cost, std::string(key));
        {
            // The list holds weak pointers, so it does not keep a finished stream alive; dead
            // entries are dropped at each new stream to stop it growing.
            std::lock_guard lock(streamsMutex_);
            std::erase_if(streams_, [](const auto& weak) { return weak.expired(); });
            streams_.push_back(stream);
        }
        return Answer{nullptr, std::move(stream), std::move(etag), false};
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

// Finds the documents that `changes` will replace or erase by looking them up in documents_, so it
// has to run before the changes are applied and with mutex_ held. Each one is reported to the open
// streams whose scope overlaps its key.
void RecordTree::chargeStreams(const std::vector<const Change*>& changes) {
    // Shared pointers keep the streams alive for the rest of the call, so streamsMutex_ is needed
    // only while they are collected.
    std::vector<std::shared_ptr<AnswerStream>> live;
    {
        std::lock_guard lock(streamsMutex_);
        std::erase_if(streams_, [](const auto& weak) { return weak.expired(); });
        for (const auto& weak : streams_) {
            if (auto stream = weak.lock(); stream && !stream->closed()) {
                live.push_back(std::move(stream));
            }
        }
    }
    if (live.empty()) {
        return;
    }
    std::unordered_set<const Document*> seen;  // a batch may erase a document, then replace it
    const auto letGo = [&](const Doc& doc) {
        if (!seen.insert(doc.get()).second) {
            return;
        }
        for (const auto& stream : live) {
            if (overlap(stream->scope(), doc->key)) {
                stream->replaced(doc);
            }
        }
    };
    for (const Change* change : changes) {
        // A put displaces at most the document at its own key. The other kind of change also takes
        // away those below it.
        if (change->kind == Change::Kind::Put) {
            if (const auto own = documents_.find(std::string_view(change->key));
                own != documents_.end()) {
                letGo(own->second);
            }
            continue;
        }
        const auto [first, last] = descendants(change->key);
        for (auto it = first; it != last; ++it) {
            letGo(it->second);
        }
        if (const auto own = documents_.find(std::string_view(change->key));
            own != documents_.end()) {
            letGo(own->second);
        }
    }
    // Done once per stream after the whole batch, when its replaced documents are all known.
    for (const auto& stream : live) {
        stream->settle();
    }
}

}  // namespace kl::store
