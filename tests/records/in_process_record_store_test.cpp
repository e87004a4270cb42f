/*
 * Drives the in-process record store by a virtual clock and a queue, so that requests sent at one
 * moment are carried out only when a test runs the queue up to a later one. A typical test sends
 * writes, deletes and reads, calls runUntil, then checks the outcomes the callbacks filled in or
 * the stored text itself. The delay in force when a request is sent decides when it is due, so
 * changing it between requests sets up overtaking and waiting. Failures are switched on in the
 * store, by count or for everything.
 */
#include "records/in_process_record_store.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "records/record_json.h"
#include "session/own_records.h"
#include "tests/records/record_printers.h"

using namespace kl;

namespace {

constexpr const char* kUsers = "http://127.0.0.1:8787/users/";
constexpr const char* kGames = "http://127.0.0.1:8787/games1/";

class InProcessStore : public ::testing::Test {
  protected:
    SessionState session;

    // Advances the clock to `t` and runs whatever has become due.
    void runUntil(double t) {
        // The clock is set before draining, so everything due up to `t` runs with the clock
        // already at `t`.
        clock.set(t);
        queue.drain(clock.now());
    }

    User userNamed(const std::string& name, int coins) {
        User u{};
        u.Username = name;
        u.Password = "hash";
        u.Coins = coins;
        u.CurrentGameLink = kGames;
        return u;
    }

    // Both members stay empty until the answer comes; a record fills the first, any other outcome
    // the second.
    struct Read {
        std::optional<User> record;
        std::optional<ReadResult> noRecord;
    };
    // Sends a read of `name`; the outcome fills in when it is answered.
    Read& read(const std::string& name) {
        // Each Read is allocated on its own, so the reference returned and the pointer held by the
        // callbacks stay valid when a later read makes the vector grow.
        reads.push_back(std::make_unique<Read>());
        Read* r = reads.back().get();
        store.readUser(
            kUsers, name, [r](User u) { r->record = u; }, [r](ReadResult x) { r->noRecord = x; });
        return *r;
    }

    MainQueue queue;
    VirtualClock clock;
    InProcessRecordStore store{queue, clock};
    std::vector<std::unique_ptr<Read>> reads;
};

TEST_F(InProcessStore, WriteThenReadAnswersLaterWithACopy) {
    store.write(kUsers, "bob", userNamed("bob", 200));
    Read& r = read("bob");
    EXPECT_FALSE(r.record || r.noRecord) << "answered before the queue ran";
    runUntil(0.0);
    ASSERT_TRUE(r.record.has_value());
    EXPECT_EQ(*r.record, userNamed("bob", 200));
    // The stored text is exactly what toJson writes, not merely an equal record.
    EXPECT_EQ(store.raw(kUsers, "bob"), toJson(userNamed("bob", 200)));
}

TEST_F(InProcessStore, MissingAndMalformedRecordsNeverCallSuccess) {
    // Coins is a string here where a number is needed, so the read is Failed. The text null below
    // counts as no record and gives Missing.
    store.setRaw(kUsers, "broken", R"({"Coins":"5"})");
    store.setRaw(kUsers, "nulled", "null");
    Read& missing = read("nobody");
    Read& broken = read("broken");
    Read& nulled = read("nulled");
    // Same name in another store is another record.
    store.write(kGames, "bob", ownMatchRecord(session));
    Read& otherStore = read("bob");
    runUntil(0.0);
    EXPECT_FALSE(missing.record || broken.record || nulled.record || otherStore.record);
    EXPECT_EQ(missing.noRecord, ReadResult::Missing);
    EXPECT_EQ(nulled.noRecord, ReadResult::Missing);
    EXPECT_EQ(broken.noRecord, ReadResult::Failed);
    EXPECT_EQ(otherStore.noRecord, ReadResult::Missing);
}

TEST_F(InProcessStore, DelayedAnswersComeWhenDueAndMayOvertakeEachOther) {
    store.write(kUsers, "bob", userNamed("bob", 1));
    // At time 0 the first write is due at 0, the slow read at 2.0, and the second write and fast
    // read at 0.5. The fast read is sent last but answered first.
    store.setDelay(2.0);
    Read& slow = read("bob");
    store.setDelay(0.5);
    store.write(kUsers, "bob", userNamed("bob", 2));
    Read& fast = read("bob");

    runUntil(0.0);  // only the undelayed write
    EXPECT_EQ(store.raw(kUsers, "bob"), toJson(userNamed("bob", 1)));
    runUntil(0.49);
    EXPECT_FALSE(fast.record.has_value());
    // The second write and the fast read are due together and run in the order sent, so the read
    // already sees 2 coins.
    runUntil(0.5);
    ASSERT_TRUE(fast.record.has_value());
    EXPECT_EQ(fast.record->Coins, 2);
    EXPECT_FALSE(slow.record.has_value());
    runUntil(2.0);
    ASSERT_TRUE(slow.record.has_value());
    EXPECT_EQ(slow.record->Coins, 2) << "carried out when due, after the later write";
}

// A slow write is not overtaken by a faster later one of its address: the later waits.
TEST_F(InProcessStore, WritesAndDeletesOfOneAddressAreCarriedOutInOrder) {
    // The delete is due at 2.0. The write of 1 coin would be due at 0.5 and the write of 2 coins
    // at 0, but both wait for the delete and run after it at 2.0. The write for "ann" keeps its
    // 0.5.
    store.setDelay(2.0);
    store.remove(kUsers, "bob");
    store.setDelay(0.5);
    store.write(kUsers, "bob", userNamed("bob", 1));
    store.write(kUsers, "ann", userNamed("ann", 1));
    store.setDelay(0.0);
    store.write(kUsers, "bob", userNamed("bob", 2));
    Read& early = read("bob");

    runUntil(0.0);
    EXPECT_EQ(early.noRecord, ReadResult::Missing) << "reads are not held back";
    runUntil(0.5);
    EXPECT_TRUE(store.raw(kUsers, "ann").has_value()) << "another address goes at its own pace";
    EXPECT_FALSE(store.raw(kUsers, "bob").has_value());
    runUntil(2.0);
    // The writes also keep their order between themselves, so the last one sent is what remains.
    EXPECT_EQ(store.raw(kUsers, "bob"), toJson(userNamed("bob", 2)));

    // Once nothing waits, a write of the address is due after its own delay again.
    store.setDelay(0.5);
    // Sent at 2.0 with a delay of 0.5, so due at 2.5; the earlier wait leaves nothing behind.
    store.write(kUsers, "bob", userNamed("bob", 3));
    runUntil(2.5);
    EXPECT_EQ(store.raw(kUsers, "bob"), toJson(userNamed("bob", 3)));
}

TEST_F(InProcessStore, FailNextLosesWritesAndFailsReads) {
    // The count covers reads and writes alike: the first write and the first read use it up, and
    // the next pair goes through.
    store.failNext(2);
    store.write(kUsers, "bob", userNamed("bob", 1));  // lost
    Read& failed = read("bob");                       // fails
    store.write(kUsers, "bob", userNamed("bob", 2));
    Read& ok = read("bob");
    runUntil(0.0);
    EXPECT_EQ(failed.noRecord, ReadResult::Failed);
    ASSERT_TRUE(ok.record.has_value());
    EXPECT_EQ(ok.record->Coins, 2);
}

TEST_F(InProcessStore, FailAllFailsEveryKindUntilCleared) {
    store.write(kUsers, "bob", userNamed("bob", 1));
    // The write must be carried out before failures are switched on, or there would be no record
    // for the failed delete to leave in place.
    runUntil(0.0);
    store.setFailAll(true);
    store.remove(kUsers, "bob");
    Read& r = read("bob");
    int treeFailures = 0;
    store.readTree(
        kUsers, [](std::string) { FAIL(); }, [&] { ++treeFailures; });
    runUntil(0.0);
    EXPECT_EQ(r.noRecord, ReadResult::Failed);
    EXPECT_EQ(treeFailures, 1);
    EXPECT_TRUE(store.raw(kUsers, "bob").has_value()) << "a failed delete removes nothing";

    store.setFailAll(false);
    Read& again = read("bob");
    runUntil(0.0);
    EXPECT_TRUE(again.record.has_value());
    // The five are write, delete, read, tree read and read: failed requests are listed too, in the
    // order sent, while looking at raw text adds none.
    ASSERT_EQ(store.requests().size(), 5u);
    EXPECT_EQ(store.requests()[1].method, InProcessRecordStore::Method::Delete);
    EXPECT_EQ(store.requests()[1].address, "http://127.0.0.1:8787/users/bob.json");
}

TEST_F(InProcessStore, TreeIsOneCompactObjectKeyedByNameOrNull) {
    std::vector<std::string> trees;
    auto collect = [&](std::string t) { trees.push_back(std::move(t)); };
    // All requests are sent before the queue runs, and they are carried out in the order sent. The
    // three trees therefore show the store before the writes, between writes and deletes, and
    // after the deletes.
    store.readTree(kUsers, collect);
    store.write(kUsers, "Zo\xC3\xAB", userNamed("Zo\xC3\xAB", 5));
    store.write(kUsers, "a\"b", userNamed("a\"b", 7));
    // A record under another store's address must not appear in this tree.
    store.write(kGames, "elsewhere", ownMatchRecord(session));
    store.readTree(kUsers, collect);
    store.remove(kUsers, "Zo\xC3\xAB");
    store.remove(kUsers, "a\"b");
    store.readTree(kUsers, collect);
    runUntil(0.0);

    ASSERT_EQ(trees.size(), 3u);
    EXPECT_EQ(trees[0], "null");
    // Names in byte order.
    EXPECT_EQ(trees[1], "{\"Zo\xC3\xAB\":" + toJson(userNamed("Zo\xC3\xAB", 5)) +
                            ",\"a\\\"b\":" + toJson(userNamed("a\"b", 7)) + "}");
    auto tree = nlohmann::json::parse(trees[1]);
    EXPECT_EQ(tree.size(), 2u);
    EXPECT_EQ(tree["a\"b"]["Coins"], 7);
    // A tree whose last record was deleted is null again, not an empty object.
    EXPECT_EQ(trees[2], "null");
}

TEST_F(InProcessStore, EmptyNameIsNeverARecord) {
    store.write(kUsers, "", ownAccountRecord(session));
    Read& r = read("");
    runUntil(0.0);
    // An empty name gives Failed rather than Missing, and the write before it leaves nothing in
    // the tree.
    EXPECT_EQ(r.noRecord, ReadResult::Failed);
    EXPECT_EQ(store.treeText(kUsers), "null");
}

TEST_F(InProcessStore, AnswersQueuedWhenTheStoreIsDestroyedAreDropped) {
    // This queue outlives the store, so the read is still waiting in it when the store is gone.
    // Draining it then must neither touch the store nor call back.
    MainQueue localQueue;
    bool called = false;
    {
        InProcessRecordStore shortLived(localQueue, clock);
        shortLived.setRaw(kUsers, "bob", toJson(userNamed("bob", 1)));
        shortLived.readUser(kUsers, "bob", [&](User) { called = true; });
    }
    localQueue.drain(0.0);
    EXPECT_FALSE(called);
}

}  // namespace
