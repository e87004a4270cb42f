#pragma once
// The app's log: one line at a time. Trace lines (what measurements read: each move made
// and applied, each turn) are kept only when the log is at the trace level.

#include <string>

namespace kl {

enum class LogLevel { Normal, Trace };

class Log {
  public:
    virtual ~Log() = default;
    virtual void write(const std::string& line) = 0;

    void setLevel(LogLevel level) { level_ = level; }
    bool tracing() const { return level_ == LogLevel::Trace; }
    void trace(const std::string& line) {
        if (tracing()) {
            write(line);
        }
    }

  private:
    LogLevel level_ = LogLevel::Normal;
};

}  // namespace kl
