#pragma once
// The app's log: one line at a time.

#include <string>
#include <vector>

class Log {
  public:
    virtual ~Log() = default;
    virtual void write(const std::string& line) = 0;
};

class RecordingLog final : public Log {
  public:
    void write(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};
