#include "store/answer_stream.h"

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
    doc->hash = hashBytes(text);
    doc->entryHash = mixHashes(hashBytes(key, 1), doc->hash);
    doc->key = std::move(key);
    doc->text = std::move(text);
    return doc;
}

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
    if (!started_) {
        out += '{';
        started_ = true;
    }
    out.append(open_.size() + 1, '}');
    open_.clear();
}

AnswerStream::AnswerStream(std::vector<Doc> documents, std::size_t skip, AnswerMemory& memory,
                           std::size_t reserved)
    : documents_(std::move(documents)), skip_(skip), memory_(memory), reserved_(reserved) {}

AnswerStream::~AnswerStream() {
    memory_.release(reserved_);
}

std::size_t AnswerStream::cost(std::size_t count) {
    return count * sizeof(Doc) + 2 * kPartSize;
}

bool AnswerStream::next(std::string& out, std::size_t size) {
    if (finished_) {
        return false;
    }
    const std::size_t start = out.size();
    while (next_ < documents_.size() && out.size() - start < size) {
        Doc doc = std::move(documents_[next_++]);
        writer_.add(std::string_view(doc->key).substr(skip_), doc->text, out);
        previous_ = std::move(doc);
    }
    if (next_ == documents_.size()) {
        writer_.finish(out);
        finished_ = true;
        previous_.reset();
        documents_ = {};
    }
    return true;
}

}  // namespace kl::store
