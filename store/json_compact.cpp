/*
 * Validates JSON text and copies it without the whitespace between its tokens, in one forward
 * pass. A state machine decides what may come next and hands strings, numbers and words to small
 * readers, which advance the shared position, append to the output and leave a reason behind when
 * they fail. A string reader also leaves its raw content for the duplicate name check, which has
 * to use it before the next string is read. Names are kept as views, so the input must outlive the
 * run, and one Compactor serves one run because its state is not reset.
 */
#include "common/hex_digit.h"
#include "store/json_text.h"

#include <cmath>
#include <cstdlib>
#include <deque>
#include <unordered_set>
#include <vector>

#include "store/json_scan.h"
#include "store/utf8.h"

namespace kl::store {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Single pass validator and compactor; nesting is kept on an explicit stack, not the call stack.
class Compactor {
  public:
    Compactor(std::string_view in, std::size_t maxDepth) : in_(in), maxDepth_(maxDepth) {
        // The output is the input minus some whitespace, so it can't outgrow this reservation.
        out_.reserve(in.size());
    }

    CompactJson run() {
        // The two OrClose states hold only right after an opening bracket. That is why [] passes
        // while [1,] fails: the comma leads to Value, where ']' starts nothing.
        enum class Expect { Value, ValueOrClose, Key, KeyOrClose, AfterValue };
        Expect expect = Expect::Value;
        for (;;) {
            skipSpace();
            if (pos_ >= in_.size()) {
                // A body of whitespace alone is not empty, so it gets the second message.
                return fail(in_.empty() ? "empty body" : "unexpected end of JSON");
            }
            const char c = in_[pos_];
            switch (expect) {
                case Expect::ValueOrClose:
                    if (c == ']') {
                        close();
                        expect = Expect::AfterValue;
                        break;
                    }
                    [[fallthrough]];
                case Expect::Value:
                    if (c == '{' || c == '[') {
                        // The stack holds the containers already open. With a limit of 2, [[1]]
                        // passes and the third bracket of [[[1]]] is refused; with 0 only a bare
                        // scalar passes.
                        if (stack_.size() >= maxDepth_) {
                            return fail("JSON nested too deeply");
                        }
                        stack_.push_back(c);
                        if (c == '{') {
                            names_.emplace_back();
                        }
                        out_ += c;
                        ++pos_;
                        expect = c == '{' ? Expect::KeyOrClose : Expect::ValueOrClose;
                    } else {
                        if (!scalar()) {
                            return fail(error_);
                        }
                        expect = Expect::AfterValue;
                    }
                    break;
                case Expect::KeyOrClose:
                    if (c == '}') {
                        close();
                        expect = Expect::AfterValue;
                        break;
                    }
                    [[fallthrough]];
                case Expect::Key:
                    // string() runs only when a quote is present, so error_ holds a fresh reason
                    // exactly when c is a quote.
                    if (c != '"' || !string()) {
                        return fail(c == '"' ? error_ : "expected a member name");
                    }
                    // The innermost open container is an object whenever a name is read, so the
                    // last set belongs to it even with arrays further out.
                    if (!names_.back().add(lastString_, decoded_)) {
                        return fail("duplicate member name");
                    }
                    skipSpace();
                    if (pos_ >= in_.size() || in_[pos_] != ':') {
                        return fail("expected ':'");
                    }
                    out_ += ':';
                    ++pos_;
                    expect = Expect::Value;
                    break;
                case Expect::AfterValue:
                    if (c == ',') {
                        out_ += ',';
                        ++pos_;
                        expect = stack_.back() == '{' ? Expect::Key : Expect::Value;
                    } else if (c == (stack_.back() == '{' ? '}' : ']')) {
                        close();
                    } else {
                        return fail("expected ',' or the end of a container");
                    }
                    break;
            }
            // Leaving here as soon as the stack empties means AfterValue is not handled with an
            // empty stack, which its stack_.back() calls depend on. A top-level scalar such as 12
            // also ends here.
            if (expect == Expect::AfterValue && stack_.empty()) {
                skipSpace();
                if (pos_ != in_.size()) {
                    return fail("unexpected text after the JSON value");
                }
                return {std::move(out_), {}};
            }
        }
    }

  private:
    // Output gathered so far is dropped, so a failure carries only its message.
    CompactJson fail(std::string message) { return {{}, "invalid JSON: " + message}; }

    void skipSpace() {
        while (pos_ < in_.size() &&
               (in_[pos_] == ' ' || in_[pos_] == '\t' || in_[pos_] == '\n' || in_[pos_] == '\r')) {
            ++pos_;
        }
    }

    void close() {
        // Only objects pushed a name set, so only '}' removes one. The caller has already matched
        // the bracket to the stack.
        if (in_[pos_] == '}') {
            names_.pop_back();
        }
        out_ += in_[pos_];
        ++pos_;
        stack_.pop_back();
    }

    bool scalar() {
        const char c = in_[pos_];
        if (c == '"') {
            return string();
        }
        if (c == '-' || isDigit(c)) {
            return number();
        }
        // Only the word itself is matched. In "truex" the x is left over and the step after the
        // value refuses it.
        for (std::string_view word : {"true", "false", "null"}) {
            if (in_.substr(pos_, word.size()) == word) {
                out_ += word;
                pos_ += word.size();
                return true;
            }
        }
        error_ = "unexpected character";
        return false;
    }

    bool number() {
        const std::size_t start = pos_;
        if (in_[pos_] == '-') {
            ++pos_;
        }
        // A leading zero stands alone: "012" reads as 0, and the remaining "12" is refused after
        // the value.
        if (pos_ < in_.size() && in_[pos_] == '0') {
            ++pos_;
        } else if (!digits()) {
            return badNumber();
        }
        if (pos_ < in_.size() && in_[pos_] == '.') {
            ++pos_;
            if (!digits()) {
                return badNumber();
            }
        }
        if (pos_ < in_.size() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) {
                ++pos_;
            }
            if (!digits()) {
                return badNumber();
            }
        }
        // The number is copied as written, so 1.0e2 keeps its spelling and no precision is lost.
        const std::string_view text = in_.substr(start, pos_ - start);
        if (!fitsDouble(text)) {
            error_ = "number out of range";
            return false;
        }
        out_.append(text);
        return true;
    }

    // Readers parse numbers as doubles and refuse a whole document holding one that
    // overflows. Without an exponent, fewer than 300 digits always fit.
    static bool fitsDouble(std::string_view number) {
        if (number.size() < 300 && number.find_first_of("eE") == std::string_view::npos) {
            return true;
        }
        // strtod needs a terminated string, which a view does not promise. 1e400 becomes infinity
        // and is refused; 1e-400 underflows to a finite value and passes.
        const std::string copy(number);
        return std::isfinite(std::strtod(copy.c_str(), nullptr));
    }

    bool digits() {
        const std::size_t start = pos_;
        while (pos_ < in_.size() && isDigit(in_[pos_])) {
            ++pos_;
        }
        // At least one digit is required, which is what rejects "-", "1." and "1e".
        return pos_ > start;
    }

    bool badNumber() {
        error_ = "malformed number";
        return false;
    }

    // Reads four hex digits after "\u" at pos_.
    int escapedUnit() {
        // Leaves pos_ alone, so the caller can also use it to look for the second half of a pair.
        // The length test covers all six characters read below.
        if (pos_ + 6 > in_.size() || in_[pos_] != '\\' || in_[pos_ + 1] != 'u') {
            return -1;
        }
        int unit = 0;
        for (std::size_t k = 2; k < 6; ++k) {
            const int h = kl::hexDigitValue(in_[pos_ + k]);
            if (h < 0) {
                return -1;
            }
            unit = unit * 16 + h;
        }
        return unit;
    }

    // Expects pos_ on the opening quote and leaves it just past the closing one. Escapes are
    // checked but copied undecoded.
    bool string() {
        const std::size_t start = pos_;
        ++pos_;
        for (;;) {
            if (pos_ >= in_.size()) {
                error_ = "unterminated string";
                return false;
            }
            // As a signed char, a byte above 0x7F would be negative and be taken for a control
            // character below.
            const auto c = static_cast<unsigned char>(in_[pos_]);
            if (c == '"') {
                ++pos_;
                break;
            }
            if (c < 0x20) {
                error_ = "control character in string";
                return false;
            }
            if (c == '\\') {
                if (pos_ + 1 >= in_.size()) {
                    error_ = "unterminated string";
                    return false;
                }
                const char e = in_[pos_ + 1];
                if (e == 'u') {
                    const int unit = escapedUnit();
                    if (unit < 0) {
                        error_ = "malformed \\u escape";
                        return false;
                    }
                    if (unit >= 0xDC00 && unit <= 0xDFFF) {
                        error_ = "lone surrogate escape";
                        return false;
                    }
                    pos_ += 6;
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        const int next = escapedUnit();
                        if (next < 0xDC00 || next > 0xDFFF) {
                            error_ = "lone surrogate escape";
                            return false;
                        }
                        pos_ += 6;
                    }
                } else if (std::string_view("\"\\/bfnrt").find(e) != std::string_view::npos) {
                    pos_ += 2;
                } else {
                    error_ = "invalid escape";
                    return false;
                }
                continue;
            }
            const std::size_t length = utf8SequenceLength(in_, pos_);
            if (length == 0) {
                error_ = "invalid UTF-8";
                return false;
            }
            pos_ += length;
        }
        // Drops both quotes: for "ab" opening at 5, pos_ is 9, so the content starts at 6 and is 9
        // - 5 - 2 = 2 long.
        lastString_ = in_.substr(start + 1, pos_ - start - 2);
        out_.append(in_.substr(start, pos_ - start));
        return true;
    }

    // The member names of one open object, compared decoded ("a" and "\u0061" are the same).
    class NameSet {
      public:
        // False when the object already has this name.
        bool add(std::string_view raw, std::deque<std::string>& decoded) {
            std::string_view name = raw;
            // A plain name stays a view of the input. A decoded one needs storage, and a deque
            // keeps its elements in place as it grows, so earlier views stay valid.
            if (raw.find('\\') != std::string_view::npos) {
                name = decoded.emplace_back(decodeJsonStringContent(raw));
            }
            // Small objects are searched linearly. The sixteenth name copies all of them into the
            // hash set, and from then on the set alone is used.
            if (index_.empty()) {
                for (std::string_view seen : names_) {
                    if (seen == name) {
                        return false;
                    }
                }
                names_.push_back(name);
                if (names_.size() == kLinearNames) {
                    index_.insert(names_.begin(), names_.end());
                }
                return true;
            }
            return index_.insert(name).second;
        }

      private:
        static constexpr std::size_t kLinearNames = 16;
        std::vector<std::string_view> names_;
        std::unordered_set<std::string_view> index_;
    };

    std::string_view in_;
    std::size_t maxDepth_;
    // Next unread character; a reader that succeeds leaves it just past what it took.
    std::size_t pos_ = 0;
    std::string out_;
    std::string error_;
    // Opening brackets of the containers still open, outermost first.
    std::vector<char> stack_;
    std::vector<NameSet> names_;       // one per open object
    std::string_view lastString_;      // the raw content of the last string read
    std::deque<std::string> decoded_;  // escaped names, decoded, for the duration of the run
};

}  // namespace

CompactJson compactJson(std::string_view text, std::size_t maxDepth) {
    return Compactor(text, maxDepth).run();
}

}  // namespace kl::store
