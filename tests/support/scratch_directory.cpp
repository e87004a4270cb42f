/*
 * Builds a per-test folder name from the prefix, process id and current test, creates the folder
 * empty, and deletes it with the object.
 */
#include "tests/support/scratch_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace kl::testing {

ScratchDirectory::ScratchDirectory(const std::string& prefix) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = prefix + "_" + std::to_string(::getpid());
    if (test) {
        name += std::string("_") + test->test_suite_name() + "_" + test->name();
    }
    for (char& c : name) {
        if (c == '/') {
            c = '_';  // parameterised tests have slashes in their names
        }
    }
    path_ = std::filesystem::temp_directory_path() / name;
    // Clears what an earlier process with the same id left behind; two objects with one prefix in
    // the same test share this path.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

ScratchDirectory::~ScratchDirectory() {
    // Taking the error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace kl::testing
