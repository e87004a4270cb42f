#pragma once
// Time for timers, sequences and delayed answers: real in the app, virtual in tests.

#include <chrono>

namespace kl {

class Clock {
  public:
    virtual ~Clock() = default;
    // Seconds since an arbitrary fixed start.
    virtual double now() const = 0;
};

class RealClock final : public Clock {
  public:
    double now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

  private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// A clock that moves only when a test (or the headless frame loop) advances it.
class VirtualClock final : public Clock {
  public:
    double now() const override { return now_; }
    void set(double t) { now_ = t; }
    void advance(double seconds) { now_ += seconds; }

  private:
    double now_ = 0.0;
};

}  // namespace kl
