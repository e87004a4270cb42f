#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

namespace kl::store {

// An answer's text, shared by every connection sending it and by the tree's cache.
using Text = std::shared_ptr<const std::string>;

Text makeText(std::string text);

// The memory that answers built for readers may hold at once. Slow or stalled readers keep
// their answers alive; beyond the limit new large answers are refused instead of built, so no
// number of readers that never read can exhaust the machine.
class AnswerMemory {
  public:
    explicit AnswerMemory(std::size_t limit) : limit_(limit) {}
    AnswerMemory(const AnswerMemory&) = delete;
    AnswerMemory& operator=(const AnswerMemory&) = delete;

    // Takes `size` bytes of the budget for an answer about to be built; false when they are
    // not there.
    bool reserve(std::size_t size);
    // The built answer, holding its bytes of the budget (the reservation, adjusted to its
    // real size) until its last holder lets it go.
    Text charge(std::string text, std::size_t reserved);
    void release(std::size_t size);

    std::size_t used() const { return used_.load(); }
    std::size_t limit() const { return limit_; }

  private:
    const std::size_t limit_;
    std::atomic<std::size_t> used_{0};
};

inline constexpr std::size_t kDefaultAnswerMemory = std::size_t{256} << 20;

}  // namespace kl::store
