#pragma once
// How long the login screen waits before it asks a store that did not answer again: one
// second, then twice as long each time, at most eight seconds, so that a store that comes
// back is noticed soon and one that stays away is not flooded.

#include <algorithm>

namespace kl {

class RetryBackoff {
  public:
    static constexpr double kFirst = 1.0;
    static constexpr double kLongest = 8.0;

    // The wait before the next try; each call doubles the one after.
    double next() {
        const double wait = next_;
        next_ = std::min(next_ * 2.0, kLongest);
        return wait;
    }
    // The store answered: the next outage starts from the first wait again.
    void reset() { next_ = kFirst; }

  private:
    double next_ = kFirst;
};

}  // namespace kl
