/*
 * Turns a byte stream into events one character at a time. feed gathers a line in line_ and hands
 * it to takeLine at each line end, which adds to type_ and data_ or, on a blank line, emits the
 * event. All progress lives in members, so a chunk may end anywhere, even inside a CRLF pair.
 */
#include "platform/sse_parser.h"

#include <utility>

namespace kl {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

SseParser::SseParser(std::size_t maxEventBytes) : maxEventBytes_(maxEventBytes) {}

bool SseParser::feed(std::string_view bytes, std::vector<HttpStreamEvent>& out) {
    if (broken_) {
        return false;
    }
    for (const char c : bytes) {
        if (c == '\n' && afterCr_) {
            afterCr_ = false;
            continue;
        }
        afterCr_ = c == '\r';
        if (c == '\r' || c == '\n') {
            takeLine(out);
        } else {
            line_ += c;
            // The mark may arrive split over chunks, so it is compared once three bytes of the
            // first line are there; other text stays in the line.
            if (atStart_ && line_.size() == kByteOrderMark.size()) {
                if (line_ == kByteOrderMark) {
                    line_.clear();
                }
                atStart_ = false;
            }
        }
        // Checked after each kept byte, so a line that never ends is caught too. Events completed
        // earlier in this call stay in `out`.
        if (line_.size() + data_.size() + type_.size() > maxEventBytes_) {
            broken_ = true;
            line_.clear();
            data_.clear();
            return false;
        }
    }
    return true;
}

void SseParser::takeLine(std::vector<HttpStreamEvent>& out) {
    atStart_ = false;
    std::string line = std::exchange(line_, {});
    if (line.empty()) {
        if (hasData_) {
            if (!data_.empty() && data_.back() == '\n') {
                data_.pop_back();
            }
            out.push_back({type_.empty() ? "message" : std::move(type_), std::move(data_)});
        }
        // Cleared even when nothing was emitted, so a type without data does not pass to the next
        // event.
        type_.clear();
        data_.clear();
        hasData_ = false;
        return;
    }
    if (line.front() == ':') {
        return;
    }
    const auto colon = line.find(':');
    // Without a colon the whole line is the field name and the value is empty.
    std::string_view field = std::string_view(line).substr(0, colon);
    std::string_view value;
    if (colon != std::string::npos) {
        value = std::string_view(line).substr(colon + 1);
        if (!value.empty() && value.front() == ' ') {
            value.remove_prefix(1);
        }
    }
    if (field == "event") {
        type_ = value;
    } else if (field == "data") {
        data_ += value;
        data_ += '\n';
        hasData_ = true;
    }
}

}  // namespace kl
