/*
 * Runs the game headless in a private home and turns its end into a parsed summary or nothing. The
 * constructor only launches it, keeping the error text in output_ if that fails; summary() then
 * waits, collects what was printed and sets exitCode_, so the exit code means something only after
 * that call.
 */
#include "tests/e2e/device_process.h"

#include <signal.h>

DeviceProcess::DeviceProcess(const std::filesystem::path& home,
                             const std::vector<std::string>& arguments) {
    std::filesystem::create_directories(home);
    // The device's home, through env(1): its profile lock and settings live there.
    std::vector<std::string> args = {"HOME=" + home.string(),
                                     "XDG_DATA_HOME=" + (home / "data").string(),
                                     "XDG_CONFIG_HOME=" + (home / "config").string(),
                                     kl::testing::binPath("knightline").string(), "--headless"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    auto started = kl::testing::ChildProcess::start("/usr/bin/env", args);
    if (started) {
        process_.emplace(std::move(*started));
    } else {
        output_ = started.error();
    }
}

std::optional<nlohmann::json> DeviceProcess::summary(std::chrono::seconds timeout) {
    if (!process_) {
        return std::nullopt;
    }
    const auto status = process_->wait(timeout);
    if (!status) {
        process_->kill(SIGKILL);
    }
    const std::vector<std::string> lines = process_->remainingLines();
    for (const std::string& line : lines) {
        output_ += line + "\n";
    }
    for (const std::string& line : process_->errorLines()) {
        output_ += line + "\n";
    }
    // A device that ran out of time gets -1, so it yields no summary even if it had printed one.
    exitCode_ = status ? status->code : -1;
    if (exitCode_ != 0 || lines.empty()) {
        return std::nullopt;
    }
    // Only the first line is parsed, and malformed JSON gives no summary instead of an exception.
    auto parsed = nlohmann::json::parse(lines.front(), nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}
