#pragma once
// The app's log: one line at a time.

#include <string>

namespace kl {

class Log {
  public:
    virtual ~Log() = default;
    virtual void write(const std::string& line) = 0;
};

}  // namespace kl
