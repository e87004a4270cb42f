/*
 * Sends a fixed snapshot of documents as one nested JSON object, part by part, without building
 * the whole text. next() feeds the documents in order to the TreeWriter, which turns flat keys
 * into nested objects. Meanwhile replaced() marks unsent documents that were swapped out, and
 * settle() charges their bytes to the memory budget or closes the stream. A mutex guards the state
 * these calls share.
 */
#include "store/answer_stream.h"

#include <algorithm>

#include "store/entity_tag.h"
#include "store/json_text.h"
#include "store/key_path.h"

namespace kl::store {

namespace {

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

Doc makeDocument(std::string key, std::string text) {
    auto doc = std::make_shared<Document>();
    // Taken before the text is moved away.
    doc->digest = digestOfText(text);
    doc->key = std::move(key);
    doc->text = std::move(text);
    return doc;
}

// Keys that share parents must arrive next to each other, or a parent's name is written twice.
// Names a,b then a,c then d with texts 1, 2, 3 give {"a":{"b":1,"c":2},"d":3}: the second finds a
// still open, the third closes it first.
void TreeWriter::add(std::string_view relativeKey, std::string_view text, std::string& out) {
    if (!started_) {
        out += '{';
        started_ = true;
    }
    splitKey(relativeKey, names_);
    const std::size_t parents = names_.size() - 1;
    std::size_t common = 0;
    while (common < open_.size() && common < parents && open_[common] == names_[common]) {
        ++common;
    }
    while (open_.size() > common) {
        out += '}';
        open_.pop_back();
        needComma_ = true;
    }
    for (std::size_t level = common; level < parents; ++level) {
        if (needComma_) {
            out += ',';
        }
        appendJsonString(out, names_[level]);
        out += ":{";
        open_.emplace_back(names_[level]);
        needComma_ = false;
    }
    if (needComma_) {
        out += ',';
    }
    appendJsonString(out, names_.back());
    out += ':';
    out += text;
    needComma_ = true;
}

void TreeWriter::finish(std::string& out) {
    // A snapshot without documents still becomes {}.
    if (!started_) {
        out += '{';
        started_ = true;
    }
    out.append(open_.size() + 1, '}');
    open_.clear();
}

AnswerStream::AnswerStream(std::vector<Doc> documents, std::size_t skip, AnswerMemory& memory,
                           std::size_t reserved, std::string scope)
    : documents_(std::move(documents)),
      skip_(skip),
      memory_(memory),
      reserved_(reserved),
      scope_(std::move(scope)) {
    for (const Doc& doc : documents_) {
        snapshotBytes_ += documentBytes(*doc);
    }
}

AnswerStream::~AnswerStream() {
    // After close() this is 0, so nothing is given back twice.
    memory_.release(reserved_);
}

std::size_t AnswerStream::cost(std::size_t count) {
    return count * sizeof(Doc) + 2 * kPartSize;
}

std::size_t AnswerStream::documentBytes(const Document& doc) {
    constexpr std::size_t kSharedBlock = 16;  // the shared pointer's count beside the document
    return sizeof(Document) + kSharedBlock + doc.key.capacity() + doc.text.capacity();
}

void AnswerStream::replaced(const Doc& doc) {
    std::lock_guard lock(mutex_);
    if (closed_ || finished_) {
        return;
    }
    // Counted even when this snapshot does not hold the document.
    rewrittenBytes_ += documentBytes(*doc);
    if (places_.empty()) {
        places_.reserve(documents_.size() - next_);
        // Entries before next_ were moved out by next() and are null.
        for (std::size_t i = next_; i < documents_.size(); ++i) {
            places_.emplace_back(documents_[i].get(), i);
        }
        std::sort(places_.begin(), places_.end());
        pinned_.assign(documents_.size(), false);
    }
    const auto found = std::lower_bound(places_.begin(), places_.end(),
                                        std::pair<const Document*, std::size_t>(doc.get(), 0));
    // A sent document's address may be reused by a newer one, so the index is checked too; pinned_
    // prevents a second charge.
    if (found == places_.end() || found->first != doc.get() || found->second < next_ ||
        pinned_[found->second]) {
        return;
    }
    pinned_[found->second] = true;
    unsettled_ += documentBytes(*doc);
}

void AnswerStream::settle() {
    std::lock_guard lock(mutex_);
    if (closed_ || finished_) {
        return;
    }
    // Gives up once more bytes were rewritten than the snapshot holds, or when the budget cannot
    // take the pinned ones.
    if (rewrittenBytes_ > snapshotBytes_ || !memory_.reserve(unsettled_)) {
        close();
        return;
    }
    reserved_ += unsettled_;
    unsettled_ = 0;
}

// Takes no lock itself: the caller must hold mutex_.
void AnswerStream::close() {
    closed_ = true;
    memory_.release(reserved_);
    reserved_ = 0;
    documents_ = {};
    places_ = {};
    pinned_ = {};
    previous_.reset();
    unsettled_ = 0;
}

bool AnswerStream::closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::size_t AnswerStream::charged() const {
    std::lock_guard lock(mutex_);
    return reserved_;
}

// Returns true for the last part as well, and false from the call after it.
bool AnswerStream::next(std::string& out, std::size_t size) {
    std::lock_guard lock(mutex_);
    if (finished_ || closed_) {
        return false;
    }
    const std::size_t start = out.size();
    // Documents are written whole, so a part can run past size by the last one.
    while (next_ < documents_.size() && out.size() - start < size) {
        const std::size_t at = next_++;
        Doc doc = std::move(documents_[at]);
        writer_.add(std::string_view(doc->key).substr(skip_), doc->text, out);
        if (!pinned_.empty() && pinned_[at]) {
            // Its charge goes with it; the writer's names are copied by then.
            const std::size_t bytes = documentBytes(*doc);
            memory_.release(bytes);
            reserved_ -= bytes;
            pinned_[at] = false;
        }
        previous_ = std::move(doc);
    }
    if (next_ == documents_.size()) {
        writer_.finish(out);
        finished_ = true;
        previous_.reset();
        documents_ = {};
        places_ = {};
        pinned_ = {};
    }
    return true;
}

}  // namespace kl::store
