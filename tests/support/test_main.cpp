// The main of every test binary: GoogleTest with one more listener, which fails a test
// during which a main-thread callback threw (the queue reports and counts such throws
// instead of letting them pass in silence).

#include <gtest/gtest.h>

#include <cstddef>

#include "platform/main_queue.h"

using kl::MainQueue;
#include "tests/support/thrown_callbacks.h"

namespace {

std::size_t allowed = 0;

class ThrownCallbackCheck final : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        atStart_ = MainQueue::thrownInProcess();
        allowed = 0;
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        EXPECT_EQ(MainQueue::thrownInProcess() - atStart_, allowed)
            << "main-thread callbacks threw during this test (see the lines above)";
    }

    std::size_t atStart_ = 0;
};

}  // namespace

void allowThrownCallbacks(std::size_t count) {
    allowed += count;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new ThrownCallbackCheck);
    return RUN_ALL_TESTS();
}
