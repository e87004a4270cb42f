/*
 * Checks the timers a screen owns: delayed and repeating calls, sequences of steps, fixed-step
 * callbacks and guarded callbacks. Time moves only when a test calls advance on the headless
 * platform, so the recorded times are exact. The operations write their name and time into a list
 * that the tests compare. Destroying or closing the Timers object must end everything it started,
 * even though the platform's scheduler and stepper live on.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/headless/headless_platform.h"

using namespace kl;

namespace {

struct TimersTest : ::testing::Test {
    HeadlessPlatform platform{KL_ASSETS_DIR "/templates"};
    std::vector<std::string> calls;
    // Three operations that note their name and the time they ran.
    TimerHandle a, b, tick;

    // Returned by pointer so that a test can destroy the timers while the platform and the list
    // remain. The time is cut to four characters, "0.500000" to "0.50", which suits times below
    // ten seconds.
    std::unique_ptr<Timers> makeTimers() {
        auto timers = std::make_unique<Timers>(platform.scheduler, platform.stepper);
        for (auto [handle, name] : {std::pair{&a, "a"}, {&b, "b"}, {&tick, "tick"}}) {
            *handle = timers->define([this, name] {
                calls.push_back(std::string(name) + "@" +
                                std::to_string(platform.clock.now()).substr(0, 4));
            });
        }
        return timers;
    }
};

TEST_F(TimersTest, DelayedAndRepeatingCallsRunInTimeOrder) {
    auto timers = makeTimers();
    timers->invoke(b, 1.5);
    timers->invoke(a, 0.5);
    timers->invokeRepeating(tick, 0.0, 1.0);
    timers->invoke(TimerHandle{}, 0.1);  // names no operation: does nothing
    Timers other(platform.scheduler, platform.stepper);
    other.invoke(a, 0.1);  // another screen's handle names nothing there
    platform.advance(2.2);
    EXPECT_EQ(calls, (std::vector<std::string>{"tick@0.00", "a@0.50", "tick@1.00", "b@1.50",
                                               "tick@2.00"}));
    // A repeating call stays active after it has run, while a delayed call is over once it has.
    EXPECT_TRUE(timers->isInvoking(tick));
    EXPECT_FALSE(timers->isInvoking(a));
    EXPECT_FALSE(timers->isInvoking(TimerHandle{}));

    timers->cancel(tick);
    EXPECT_FALSE(timers->isInvoking(tick));
    calls.clear();
    platform.advance(3.0);
    EXPECT_TRUE(calls.empty());
}

TEST_F(TimersTest, EverythingEndsWithItsOwner) {
    auto timers = makeTimers();
    int steps = 0;
    timers->invokeRepeating(tick, 0.0, 1.0);
    timers->startSequence({{1.0, [&] { calls.push_back("seq"); }}});
    timers->onFixedStep([&](double) { ++steps; });
    // Long enough for the first tick and some fixed steps, but not for the sequence or the second
    // tick, which are still pending at the reset.
    platform.advance(0.1);
    timers.reset();
    const auto before = calls;
    const int stepsBefore = steps;
    platform.advance(5.0);
    EXPECT_EQ(calls, before);
    EXPECT_EQ(steps, stepsBefore);
}

TEST_F(TimersTest, SequencesWaitBetweenSteps) {
    auto timers = makeTimers();
    // Each delay counts from the step before it and not from the start, so the steps run at 0, 2
    // and 3 seconds.
    timers->startSequence({{0.0, [&] { calls.push_back("one"); }},
                           {2.0, [&] { calls.push_back("two"); }},
                           {1.0, [&] { calls.push_back("three"); }}});
    // Advancing by nothing still runs what is already due.
    platform.advance(0.0);
    EXPECT_EQ(calls, (std::vector<std::string>{"one"}));
    platform.advance(2.5);
    EXPECT_EQ(calls, (std::vector<std::string>{"one", "two"}));
    platform.advance(0.5);
    EXPECT_EQ(calls, (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(TimersTest, FixedStepRunsEveryStepLength) {
    auto timers = makeTimers();
    std::vector<double> lengths;
    timers->onFixedStep([&](double dt) { lengths.push_back(dt); });
    // Five steps of 0.02 make 0.1; the small extra keeps the fifth from depending on rounding.
    platform.advance(0.1001);
    ASSERT_EQ(lengths.size(), 5u);
    EXPECT_DOUBLE_EQ(lengths[0], 0.02);
}

// A repeating call is set again each time it runs: its next call counts as set then.
TEST_F(TimersTest, CallsDueAtTheSameMomentRunInTheOrderTheyWereSet) {
    auto timers = makeTimers();
    timers->invoke(b, 2.0);
    timers->invokeRepeating(tick, 1.0, 1.0);  // its call at 2 s is set at 1 s
    timers->invoke(a, 2.0);
    // A delayed call does not replace the repeating one for the same handle, so "tick" runs twice
    // at 2 seconds.
    timers->invoke(tick, 2.0);  // set before the repeat's second call was
    platform.advance(2.0);
    EXPECT_EQ(calls, (std::vector<std::string>{"tick@1.00", "b@2.00", "a@2.00", "tick@2.00",
                                               "tick@2.00"}));
}

TEST_F(TimersTest, ClosingEndsEverythingAtOnceAndGuardedCallbacksAreDropped) {
    auto timers = makeTimers();
    int ran = 0;
    timers->invoke(a, 1.0);
    timers->invokeRepeating(tick, 0.5, 0.5);
    timers->startSequence({{0.5, [&ran] { ++ran; }}});
    timers->onFixedStep([&ran](double) { ++ran; });
    auto answer = timers->guard([&ran](int n) { ran += n; });
    // The guarded callback is already in the queue when the timers close, as a late answer from
    // elsewhere would be. It still gets called, but must not reach the function inside, or ran
    // would be 100.
    platform.queue.post([answer]() mutable { answer(100); });
    timers->close();
    // The object still exists after close, unlike after a reset, so later calls on it have to be
    // harmless.
    timers->invoke(b, 0.1);  // nothing starts again once closed
    platform.advance(3.0);
    EXPECT_EQ(ran, 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(timers->closed());
}

}  // namespace
