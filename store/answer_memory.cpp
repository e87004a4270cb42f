/*
 * Keeps a shared byte count for answers in memory. A caller reserves an estimate, builds the text,
 * then charges it; the bytes return when the last Text goes. The AnswerMemory must therefore
 * outlive its charged texts.
 */
#include "store/answer_memory.h"

namespace kl::store {

namespace {

// The text and the bytes it holds in the budget, released with it.
struct ChargedText {
    ChargedText(std::string t, AnswerMemory& m, std::size_t s)
        : text(std::move(t)), memory(m), size(s) {}
    ~ChargedText() { memory.release(size); }
    ChargedText(const ChargedText&) = delete;
    ChargedText& operator=(const ChargedText&) = delete;

    std::string text;
    AnswerMemory& memory;
    std::size_t size;
};

}  // namespace

Text makeText(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

bool AnswerMemory::reserve(std::size_t size) {
    std::size_t used = used_.load();
    do {
        // Written as a subtraction so that the sum cannot overflow: with limit 100 and 70 used, 40
        // is refused because 70 > 60.
        if (size > limit_ || used > limit_ - size) {
            return false;
        }
    } while (!used_.compare_exchange_weak(used, used + size));
    return true;
}

Text AnswerMemory::charge(std::string text, std::size_t reserved) {
    // The reservation becomes the text's actual size.
    const std::size_t size = text.capacity();
    if (size > reserved) {
        used_ += size - reserved;
    } else {
        used_ -= reserved - size;
    }
    auto charged = std::make_shared<ChargedText>(std::move(text), *this, size);
    // Points at the string but shares ownership of the whole ChargedText, whose destructor
    // releases the bytes.
    return Text(charged, &charged->text);
}

void AnswerMemory::release(std::size_t size) {
    used_ -= size;
}

}  // namespace kl::store
