#pragma once
// A headless knightline device as a child process, with a home of its own (its profile and
// settings), whose one-line JSON summary the test reads when it ends.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class DeviceProcess {
  public:
    DeviceProcess(const std::filesystem::path& home, std::vector<std::string> arguments);
    ~DeviceProcess();
    DeviceProcess(const DeviceProcess&) = delete;
    DeviceProcess& operator=(const DeviceProcess&) = delete;

    // Waits for the device to end and reads its summary; none when it did not print one
    // or did not end in time (it is killed then).
    std::optional<nlohmann::json> summary(std::chrono::seconds timeout);
    int exitCode() const { return exitCode_; }
    const std::string& output() const { return output_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    int exitCode_ = -1;
    std::string output_;
};
