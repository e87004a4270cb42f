// The in-process store's watches, on the virtual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "records/in_process_record_store.h"
#include "records/record_json.h"
#include "tests/records/record_printers.h"

using namespace kl;

namespace {

constexpr const char* kUsers = "http://127.0.0.1:8787/users/";

User userWith(int coins) {
    User u{};
    u.Username = "ann";
    u.Coins = coins;
    return u;
}

class InProcessWatch : public ::testing::Test {
  protected:
    // Runs everything due by `t` at its own time, what it makes due included.
    void runUntil(double t) {
        // Asks for the next due time again after each drain, because a callback may queue more
        // work, such as a retry, that also falls due by `t`.
        while (auto due = queue.nextDueTime()) {
            if (*due > t) {
                break;
            }
            // Work that is already overdue has a due time behind the clock, so the maximum keeps
            // time from running backwards.
            clock.set(std::max(clock.now(), *due));
            queue.drain(clock.now());
        }
        clock.set(t);
    }
    // Turns each delivery into one integer, so a test compares the whole history at once, order
    // included. The callbacks capture the fixture; the handle is a local of the test body and so
    // is gone before it.
    RecordWatch watchAnn() {
        return store.watchUser(
            kUsers, "ann", [this](User u) { seen.push_back(u.Coins); },
            [this](ReadResult r) { seen.push_back(r == ReadResult::Missing ? -1 : -2); },
            [this](WatchState s) { states.push_back(s); });
    }

    // The queue and the clock are declared ahead of the store, which is built on both, and so are
    // destroyed after it.
    MainQueue queue;
    VirtualClock clock;
    InProcessRecordStore store{queue, clock};
    // Coins of each value delivered; -1 for Missing, -2 for Failed.
    std::vector<int> seen;
    std::vector<WatchState> states;
};

TEST_F(InProcessWatch, FirstValueThenEachChangeAsItIsCarriedOutUntilTheHandleEnds) {
    store.setDelay(0.1);
    store.write(kUsers, "ann", userWith(1));
    RecordWatch watch = watchAnn();
    runUntil(0.05);
    EXPECT_TRUE(seen.empty());
    runUntil(0.1);
    EXPECT_EQ(seen, std::vector{1});
    EXPECT_EQ(watch.state(), WatchState::Watching);
    EXPECT_EQ(states, std::vector{WatchState::Watching});

    store.write(kUsers, "ann", userWith(2));
    store.write(kUsers, "bob", userWith(99));
    // Written at 0.1 with a delay of 0.1, the change is due at 0.2, so 0.15 still shows the old
    // value. Bob's write must add nothing at all.
    runUntil(0.15);
    EXPECT_EQ(seen, std::vector{1});
    runUntil(0.2);
    EXPECT_EQ(seen, (std::vector{1, 2}));

    store.writeIf(kUsers, "ann", userWith(3), {}, {});
    store.remove(kUsers, "ann");
    // Both calls fall due at 0.2 + 0.1, which in doubles is slightly more than 0.3; 0.31 clears
    // the rounding.
    runUntil(0.31);
    EXPECT_EQ(seen, (std::vector{1, 2, 3, -1}));
    store.setRaw(kUsers, "ann", "[1]");
    // No time passes here: a raw change skips the delay that writes have.
    runUntil(0.31);
    EXPECT_EQ(seen, (std::vector{1, 2, 3, -1, -2}));

    // Ended with a change on its way: it is not delivered.
    store.setRaw(kUsers, "ann", toJson(userWith(4)));
    watch.end();
    store.write(kUsers, "ann", userWith(5));
    runUntil(1.0);
    EXPECT_EQ(seen, (std::vector{1, 2, 3, -1, -2}));
    EXPECT_EQ(states, std::vector{WatchState::Watching});
    EXPECT_EQ(store.requests().front().method, InProcessRecordStore::Method::Put);
}

TEST_F(InProcessWatch, WithoutStreamsAWatchGetsPlainValuesEveryThirtySeconds) {
    store.setStreams(false);
    store.write(kUsers, "ann", userWith(1));
    RecordWatch watch = watchAnn();
    runUntil(0);
    EXPECT_EQ(seen, std::vector{1});
    store.write(kUsers, "ann", userWith(2));
    runUntil(29.9);
    EXPECT_EQ(seen, std::vector{1});
    EXPECT_EQ(watch.state(), WatchState::NotWatching);
    runUntil(30);
    EXPECT_EQ(seen, (std::vector{1, 2}));

    // The store gains streams: the next try finds one.
    store.setStreams(true);
    runUntil(60);
    EXPECT_EQ(watch.state(), WatchState::Watching);
    // Plain fetches leave the state at NotWatching and report nothing, so the stream makes the
    // first entry.
    EXPECT_EQ(states, std::vector{WatchState::Watching});

    // And loses them again: the live watch is lost, and comes back plainly.
    store.setStreams(false);
    runUntil(60);
    EXPECT_EQ(watch.state(), WatchState::NotWatching);
    runUntil(60.25);
    // The value 1 came at 0, then 2 from the plain fetch at 30, from the new stream at 60 and from
    // the first retry 0.25 after the loss.
    EXPECT_EQ(seen, (std::vector{1, 2, 2, 2}));
}

TEST_F(InProcessWatch, AnOutageLosesTheWatchUntilItComesBackWithTheValue) {
    RecordWatch watch = watchAnn();
    runUntil(0);
    EXPECT_EQ(seen, std::vector{-1});
    store.setFailAll(true);
    runUntil(0);
    EXPECT_EQ(watch.state(), WatchState::NotWatching);
    // Tries at 0.25, 0.75 (+0.5), 1.75 (+1) fail; the outage ends before the one at 3.75.
    runUntil(1.75);
    const auto tries = [&] {
        return std::ranges::count(store.requests(), InProcessRecordStore::Method::Watch,
                                  &InProcessRecordStore::Request::method);
    };
    // The opening try at 0 counts too: 0, 0.25, 0.75 and 1.75.
    EXPECT_EQ(tries(), 4);
    store.setFailAll(false);
    store.setRaw(kUsers, "ann", toJson(userWith(7)));
    runUntil(3.7);
    EXPECT_EQ(watch.state(), WatchState::NotWatching);
    runUntil(3.75);
    EXPECT_EQ(watch.state(), WatchState::Watching);
    // A lost watch is not a failed read: the outage adds no -2.
    EXPECT_EQ(seen, (std::vector{-1, 7}));
    EXPECT_EQ(states,
              (std::vector{WatchState::Watching, WatchState::NotWatching, WatchState::Watching}));
}

}  // namespace
