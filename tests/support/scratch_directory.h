#pragma once

#include <filesystem>
#include <string>

namespace kl::testing {

// A fresh empty folder under the system's temporary folder, named after the running test and
// this process (tests run in parallel processes), removed with everything in it when it goes.
class ScratchDirectory {
  public:
    explicit ScratchDirectory(const std::string& prefix);
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace kl::testing
