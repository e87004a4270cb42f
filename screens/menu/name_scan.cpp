/*
 * Collects record keys from the text in one pass. scanNames moves a single NameScanner through
 * rising positions. The scanner keeps the last two quotes between calls, and keyAt cuts the key
 * out between them.
 */
#include "screens/menu/name_scan.h"

namespace kl {

namespace {
// The first `limit` UTF-8 characters of `s`.
std::string_view firstCharacters(std::string_view s, std::size_t limit) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const bool continuation = (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80;
        if (!continuation) {
            // Tested at the start of the next character, so a multi-byte character is kept whole.
            if (characters == limit) {
                return s.substr(0, i);
            }
            ++characters;
        }
    }
    return s;
}
}  // namespace

std::optional<std::string> NameScanner::keyAt(std::size_t i) {
    // Resumes where the last call stopped. In {"ab":{ the call for position 5 finds quotes at 1
    // and 4, which gives ab.
    for (; seen_ < i && seen_ < text_.size(); ++seen_) {
        if (text_[seen_] == '"') {
            quoteBefore_ = lastQuote_;
            lastQuote_ = seen_;
        }
    }
    if (i + 1 >= text_.size() || text_[i] != ':' || text_[i + 1] != '{') {
        return std::nullopt;
    }
    // No closing quote: e is 0; no opening quote: s is 0.
    const std::size_t e = lastQuote_.value_or(0);
    const std::size_t s = lastQuote_ ? quoteBefore_.value_or(0) : 0;
    // Also keeps e - s - 1 from wrapping below zero when there are no quotes.
    if (s + 1 >= e) {
        return std::string();
    }
    return std::string(firstCharacters(text_.substr(s + 1, e - s - 1), kMaxNameCharacters));
}

int scanNames(std::string_view text, std::vector<std::string>& names,
              std::vector<std::size_t>* recordStarts) {
    int count = 0;
    if (recordStarts != nullptr) {
        recordStarts->assign(names.size(), 0);
    }
    NameScanner scanner(text);
    for (std::size_t i = 0; i < text.size() && count < kMaxScannedNames; ++i) {
        if (auto name = scanner.keyAt(i)) {
            // Raised before the store, so index 0 is left alone.
            ++count;
            names[static_cast<std::size_t>(count)] = std::move(*name);
            if (recordStarts != nullptr) {
                (*recordStarts)[static_cast<std::size_t>(count)] = i + 1;
            }
        }
    }
    return count;
}

}  // namespace kl
