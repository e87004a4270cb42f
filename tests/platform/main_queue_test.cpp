/*
 * Exercises a task queue that other code fills with post and postAt and one thread empties with
 * drain. The tests pass the current time to drain themselves, so no real clock is involved, and
 * they read its return value as the number of tasks run. Most tasks push to a local vector, which
 * then shows order and thread. The last two tests cover throwing tasks, which are counted and
 * reported to a log or to stderr instead of leaving drain.
 */
#include "platform/main_queue.h"
#include "platform/headless/recording_log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "tests/support/thrown_callbacks.h"

using namespace kl;

namespace {

TEST(MainQueue, RunsInPostingOrderAndDefersWhatIsPostedWhileDraining) {
    MainQueue queue;
    std::vector<std::string> ran;
    queue.post([&] {
        ran.push_back("a");
        queue.post([&] { ran.push_back("posted by a"); });
    });
    queue.post([&] { ran.push_back("b"); });

    // The first drain runs just the two tasks that were waiting when it began. The task posted by
    // "a" waits for the next one, so a task that keeps reposting itself cannot hold a drain
    // forever.
    EXPECT_EQ(queue.drain(0.0), 2u);
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(queue.drain(0.0), 1u);
    EXPECT_EQ(ran.back(), "posted by a");
    EXPECT_EQ(queue.drain(0.0), 0u);
}

TEST(MainQueue, TimedTasksRunOnceDueAndInPostingOrderWithOthers) {
    MainQueue queue;
    std::vector<std::string> ran;
    queue.postAt(2.0, [&] { ran.push_back("at 2"); });
    queue.postAt(1.0, [&] { ran.push_back("at 1"); });
    queue.post([&] { ran.push_back("now"); });
    ASSERT_TRUE(queue.nextDueTime().has_value());
    // An untimed task counts as due at or before time zero, so a caller sleeping until the next
    // due time would not sleep at all.
    EXPECT_LE(*queue.nextDueTime(), 0.0);

    EXPECT_EQ(queue.drain(0.5), 1u);
    // The earliest due time wins here, although the task for 2.0 was posted first.
    EXPECT_EQ(queue.nextDueTime(), 1.0);
    EXPECT_EQ(queue.drain(0.999), 0u);
    // Both due at once: posting order, not due order.
    EXPECT_EQ(queue.drain(2.0), 2u);
    EXPECT_EQ(ran, (std::vector<std::string>{"now", "at 2", "at 1"}));
    EXPECT_EQ(queue.pending(), 0u);
    EXPECT_FALSE(queue.nextDueTime().has_value());
}

TEST(MainQueue, TasksFromOtherThreadsRunOnTheDrainingThreadInEachThreadsOrder) {
    MainQueue queue;
    constexpr int threads = 4;
    constexpr int perThread = 500;
    // Neither vector needs a lock, because the tasks that touch them run on the draining thread
    // alone.
    std::vector<std::vector<int>> seen(threads);
    std::vector<std::thread::id> runners;
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) {
                // t and i are copied, since the task may run after the loop has moved on or ended.
                queue.post([&, t, i] {
                    seen[t].push_back(i);
                    runners.push_back(std::this_thread::get_id());
                });
            }
        });
    }
    std::size_t ran = 0;
    // Draining goes on while the posters still post, until 4 * 500 = 2000 tasks are counted. A
    // lost task would keep this loop from ending.
    while (ran < threads * perThread) {
        ran += queue.drain(0.0);
        std::this_thread::yield();
    }
    for (auto& poster : posters) {
        poster.join();
    }
    EXPECT_EQ(queue.drain(0.0), 0u);
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(perThread));
        for (int i = 0; i < perThread; ++i) {
            ASSERT_EQ(seen[t][i], i) << "thread " << t;
        }
    }
    for (auto id : runners) {
        ASSERT_EQ(id, std::this_thread::get_id());
    }
}

TEST(MainQueue, ThrowingTasksAreLoggedAndCountedAndTheOthersStillRun) {
    MainQueue queue;
    RecordingLog log;
    queue.setLog(&log);
    // This count is shared by the whole process, so the test compares the difference and not the
    // total.
    const std::size_t before = MainQueue::thrownInProcess();
    int ran = 0;
    queue.post([] { throw std::runtime_error("boom"); });
    queue.post([&] { ++ran; });
    queue.post({});  // an empty task is ignored
    queue.post([] { throw 42; });
    EXPECT_NO_THROW(queue.drain(0.0));
    allowThrownCallbacks(2);

    EXPECT_EQ(ran, 1);
    EXPECT_EQ(queue.pending(), 0u);
    EXPECT_EQ(queue.thrownCount(), 2u);
    EXPECT_EQ(MainQueue::thrownInProcess() - before, 2u);
    // The log has one line per throw: an exception's own message, and "unknown type" for the
    // thrown int, which carries none.
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_NE(log.lines[0].find("boom"), std::string::npos) << log.lines[0];
    EXPECT_NE(log.lines[1].find("unknown type"), std::string::npos) << log.lines[1];
}

TEST(MainQueue, WithoutALogAThrowGoesToStderr) {
    MainQueue queue;
    queue.post([] { throw std::runtime_error("to stderr"); });
    ::testing::internal::CaptureStderr();
    queue.drain(0.0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    allowThrownCallbacks(1);
    EXPECT_NE(err.find("to stderr"), std::string::npos) << err;
    EXPECT_EQ(queue.thrownCount(), 1u);
}

}  // namespace
