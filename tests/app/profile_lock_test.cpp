/*
 * Checks that a profile has one holder at a time, first between locks within one process, then
 * between a parent and its forked child. A lock lasts as long as its object, and the child reports
 * its findings through its exit code.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "app/profile_lock.h"

using namespace kl;

namespace {

struct ProfileLockTest : ::testing::Test {
    // The process id keeps parallel runs apart; a forked child inherits the finished string and so
    // competes for the same directory.
    std::string dir =
        (std::filesystem::temp_directory_path() / ("kl_profiles_" + std::to_string(::getpid())))
            .string();
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(ProfileLockTest, EachInstanceTakesTheNextFreeProfileAndReleasesItOnExit) {
    auto first = ProfileLock::lockFirstFree(dir);
    auto second = ProfileLock::lockFirstFree(dir);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->name(), "player1");
    EXPECT_EQ(second->name(), "player2");
    EXPECT_EQ(first->settingsFile(), dir + "/player1/settings.json");
    EXPECT_FALSE(ProfileLock::tryLock(dir, "player1"));

    first.reset();
    auto again = ProfileLock::lockFirstFree(dir);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->name(), "player1");
}

TEST_F(ProfileLockTest, AnotherProcessCannotTakeAHeldProfile) {
    auto held = ProfileLock::tryLock(dir, "alice");
    ASSERT_TRUE(held);
    const pid_t child = ::fork();
    if (child == 0) {
        const bool locked = ProfileLock::tryLock(dir, "alice").has_value();
        // Taking a free profile shows that the refusal above is due to the parent's lock. The
        // child leaves through _exit, so it never runs TearDown.
        const bool other = ProfileLock::tryLock(dir, "bob").has_value();
        ::_exit(!locked && other ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
