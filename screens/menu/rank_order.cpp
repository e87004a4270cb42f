#include "screens/menu/rank_order.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace kl {

namespace {

// Counts of placed positions, by prefix.
class Fenwick {
  public:
    explicit Fenwick(std::size_t n) : tree_(n + 1, 0) {}
    void add(std::size_t i) {
        for (++i; i < tree_.size(); i += i & (~i + 1)) {
            ++tree_[i];
        }
    }
    // Placed positions below `i`.
    std::size_t below(std::size_t i) const {
        std::size_t sum = 0;
        for (; i > 0; i -= i & (~i + 1)) {
            sum += tree_[i];
        }
        return sum;
    }

  private:
    std::vector<std::size_t> tree_;
};

// A sequence that can be rotated and appended to in O(log n): an implicit treap.
class Sequence {
  public:
    explicit Sequence(std::size_t capacity) {
        nodes_.reserve(capacity + 1);
        nodes_.push_back({});
    }

    std::size_t size() const { return sizeOf(root_); }
    void pushBack(std::size_t value) {
        nodes_.push_back({value, nextPriority(), 0, 0, 1});
        root_ = merge(root_, static_cast<int>(nodes_.size() - 1));
    }
    // The first `k` move to the end.
    void rotateLeft(std::size_t k) {
        auto [front, back] = split(root_, k);
        root_ = merge(back, front);
    }
    void appendTo(std::vector<std::size_t>& out) const {
        std::vector<int> stack;
        int t = root_;
        while (t != 0 || !stack.empty()) {
            while (t != 0) {
                stack.push_back(t);
                t = nodes_[static_cast<std::size_t>(t)].left;
            }
            t = stack.back();
            stack.pop_back();
            out.push_back(nodes_[static_cast<std::size_t>(t)].value);
            t = nodes_[static_cast<std::size_t>(t)].right;
        }
    }

  private:
    struct Node {
        std::size_t value = 0;
        std::uint32_t priority = 0;
        int left = 0;
        int right = 0;
        std::size_t size = 0;
    };

    std::uint32_t nextPriority() {
        seed_ ^= seed_ << 13;
        seed_ ^= seed_ >> 17;
        seed_ ^= seed_ << 5;
        return seed_;
    }
    std::size_t sizeOf(int t) const { return nodes_[static_cast<std::size_t>(t)].size; }
    Node& at(int t) { return nodes_[static_cast<std::size_t>(t)]; }
    void update(int t) { at(t).size = 1 + sizeOf(at(t).left) + sizeOf(at(t).right); }

    int merge(int a, int b) {
        if (a == 0 || b == 0) {
            return a != 0 ? a : b;
        }
        if (at(a).priority > at(b).priority) {
            at(a).right = merge(at(a).right, b);
            update(a);
            return a;
        }
        at(b).left = merge(a, at(b).left);
        update(b);
        return b;
    }
    std::pair<int, int> split(int t, std::size_t k) {
        if (t == 0) {
            return {0, 0};
        }
        if (sizeOf(at(t).left) >= k) {
            auto [a, b] = split(at(t).left, k);
            at(t).left = b;
            update(t);
            return {a, t};
        }
        auto [a, b] = split(at(t).right, k - sizeOf(at(t).left) - 1);
        at(t).right = a;
        update(t);
        return {t, b};
    }

    std::vector<Node> nodes_;  // node 0 is the empty tree
    int root_ = 0;
    std::uint32_t seed_ = 2463534242u;
};

}  // namespace

// Seen from the entries of one count c and those above it (lower ones never change their
// order), each exchange step places the first entry of more than c and, when entries of
// c stand before it, moves the first of them behind the others of that leading run. So the
// entries of c run through the gaps between them, rotated once per higher entry met.
std::vector<std::size_t> rankOrder(const std::vector<int>& coins) {
    const std::size_t n = coins.size();
    std::vector<std::size_t> byCount(n);
    for (std::size_t i = 0; i < n; ++i) {
        byCount[i] = i;
    }
    std::stable_sort(byCount.begin(), byCount.end(),
                     [&coins](std::size_t a, std::size_t b) { return coins[a] > coins[b]; });
    Fenwick placed(n);
    std::vector<std::size_t> out;
    out.reserve(n);
    for (std::size_t from = 0; from < n;) {
        std::size_t to = from;
        while (to < n && coins[byCount[to]] == coins[byCount[from]]) {
            ++to;
        }
        Sequence run(to - from);
        std::size_t higherBefore = 0;
        for (std::size_t k = from; k < to; ++k) {
            const std::size_t higher = placed.below(byCount[k]);
            if (run.size() > 0 && higher > higherBefore) {
                run.rotateLeft((higher - higherBefore) % run.size());
            }
            higherBefore = higher;
            run.pushBack(byCount[k]);
        }
        const std::size_t higherAfter = placed.below(n) - higherBefore;
        if (run.size() > 0 && higherAfter > 0) {
            run.rotateLeft(higherAfter % run.size());
        }
        run.appendTo(out);
        for (std::size_t k = from; k < to; ++k) {
            placed.add(byCount[k]);
        }
        from = to;
    }
    return out;
}

}  // namespace kl
