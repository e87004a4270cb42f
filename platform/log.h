#pragma once
// The app's log: one line at a time.

#include <string>

class Log {
  public:
    virtual ~Log() = default;
    virtual void write(const std::string& line) = 0;
};
