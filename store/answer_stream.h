#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/answer_memory.h"

namespace kl::store {

// One stored document: its storage key, its compact JSON text and their hashes. Shared by the
// tree, by readers sending it and by snapshots being streamed; never changed once made.
struct Document {
    std::string key;
    std::string text;
    std::uint64_t hash = 0;       // of the text: the value's entity tag
    std::uint64_t entryHash = 0;  // of key and text: a subtree's tag sums them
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
// is never whole in memory. It holds `reserved` bytes of the answer memory until destroyed;
// each document is let go once written.
class AnswerStream {
  public:
    // `skip`: the length of the common key's prefix to drop from each document's key.
    AnswerStream(std::vector<Doc> documents, std::size_t skip, AnswerMemory& memory,
                 std::size_t reserved);
    ~AnswerStream();
    AnswerStream(const AnswerStream&) = delete;
    AnswerStream& operator=(const AnswerStream&) = delete;

    // Appends the next part of the answer, about `size` bytes or more, to `out`; false when the
    // answer is complete and nothing was appended.
    bool next(std::string& out, std::size_t size);

    // What a snapshot of `count` documents and its buffer take from the answer memory.
    static std::size_t cost(std::size_t count);
    static constexpr std::size_t kPartSize = 64 * 1024;

  private:
    std::vector<Doc> documents_;
    std::size_t skip_;
    AnswerMemory& memory_;
    std::size_t reserved_;
    std::size_t next_ = 0;
    Doc previous_;  // keeps the names the writer still refers to
    TreeWriter writer_;
    bool finished_ = false;
};

}  // namespace kl::store
