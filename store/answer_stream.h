#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "store/answer_memory.h"
#include "store/entity_tag.h"

namespace kl::store {

// One stored document: its storage key, its compact JSON text and their hashes. Shared by the
// tree, by readers sending it and by snapshots being streamed; never changed once made.
struct Document {
    std::string key;
    std::string text;
    ValueDigest digest;  // of the text: the value's entity tag
};
using Doc = std::shared_ptr<const Document>;

Doc makeDocument(std::string key, std::string text);

// The text of a document, sharing its ownership.
inline Text textOf(const Doc& doc) {
    return Text(doc, &doc->text);
}

// Writes documents given by their keys below a common key, in an order where the keys below
// each name are together, as one JSON object of nested objects.
class TreeWriter {
  public:
    // `relativeKey` is the document's key below the common key.
    void add(std::string_view relativeKey, std::string_view text, std::string& out);
    void finish(std::string& out);

  private:
    std::vector<std::string> open_;  // nested objects opened below the common key
    std::vector<std::string_view> names_;
    bool started_ = false;
    bool needComma_ = false;
};

// A large answer written piece by piece from a snapshot of the documents it holds, so that it
// is never whole in memory. It holds `reserved` bytes of the answer memory (its pointers and
// buffers) until destroyed; each document is let go once written.
//
// While the tree holds the same documents the snapshot costs no more than that. A document the
// tree lets go of while the stream has yet to send it is kept alive by the stream alone, and is
// charged to it until sent: a stalled reader pays for the generation it pins. The stream is
// closed, letting go of everything, when that charge does not fit in the answer memory or when
// more than its whole snapshot has been written over since it began (it fell behind by more
// than a generation). A closed stream appends nothing more; what it sent is not a whole answer.
class AnswerStream {
  public:
    // `skip`: the length of the common key's prefix to drop from each document's key;
    // `scope`: the key whose documents (or children's documents) these are.
    AnswerStream(std::vector<Doc> documents, std::size_t skip, AnswerMemory& memory,
                 std::size_t reserved, std::string scope = {});
    ~AnswerStream();
    AnswerStream(const AnswerStream&) = delete;
    AnswerStream& operator=(const AnswerStream&) = delete;

    // Appends the next part of the answer, about `size` bytes or more, to `out`; false when the
    // answer is complete, or the stream closed, and nothing was appended.
    bool next(std::string& out, std::size_t size);

    const std::string& scope() const { return scope_; }
    // The tree let go of `doc`, a document at or below the scope.
    void replaced(const Doc& doc);
    // After a write's replacements: charges what they left to this stream, or closes it.
    void settle();
    bool closed() const;
    std::size_t charged() const;

    // What a snapshot of `count` documents and its buffer take from the answer memory.
    static std::size_t cost(std::size_t count);
    // What one document takes in memory, about.
    static std::size_t documentBytes(const Document& doc);
    static constexpr std::size_t kPartSize = 64 * 1024;

  private:
    void close();  // under mutex_

    mutable std::mutex mutex_;
    std::vector<Doc> documents_;
    std::size_t skip_;
    AnswerMemory& memory_;
    std::size_t reserved_;  // of the answer memory, all told
    std::string scope_;
    std::size_t next_ = 0;
    Doc previous_;  // keeps the names the writer still refers to
    TreeWriter writer_;
    bool finished_ = false;
    bool closed_ = false;
    std::size_t snapshotBytes_ = 0;
    std::size_t rewrittenBytes_ = 0;  // of the scope's documents let go of since it began
    std::size_t unsettled_ = 0;       // charges of replaced documents not yet reserved
    // Documents by address, with their places, made when a first one is replaced; and
    // whether each is the stream's alone (charged).
    std::vector<std::pair<const Document*, std::size_t>> places_;
    std::vector<bool> pinned_;
};

}  // namespace kl::store
