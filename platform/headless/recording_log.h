#pragma once
// A log kept in memory, line by line, for tests and the headless backend.

#include <string>
#include <vector>

#include "platform/log.h"

namespace kl {

class RecordingLog final : public Log {
  public:
    void write(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

}  // namespace kl
