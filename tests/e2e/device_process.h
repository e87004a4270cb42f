#pragma once
// A headless knightline device as a child process with a home of its own (its profile and
// settings), whose one-line JSON summary the test reads when it ends.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"

class DeviceProcess {
  public:
    DeviceProcess(const std::filesystem::path& home, const std::vector<std::string>& arguments);

    // Waits for the device to end and reads its summary; none when it did not print one or
    // did not end in time (it is killed then).
    std::optional<nlohmann::json> summary(std::chrono::seconds timeout);
    int exitCode() const { return exitCode_; }
    // What it printed, for a failing test's message.
    const std::string& output() const { return output_; }

  private:
    std::optional<kl::testing::ChildProcess> process_;
    int exitCode_ = -1;
    std::string output_;
};
