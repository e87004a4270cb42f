// Entity tags and conditional writes through the handler.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "store/entity_tag.h"
#include "tests/store/store_fixture.h"

namespace kl::store {
namespace {

// An empty header is one not sent.
Request conditional(Method method, std::string_view target, std::string_view body,
                    std::string_view ifMatch, std::string_view ifNoneMatch = {}) {
    // An empty std::string turns into a view with a non-null data pointer, while a default view
    // has a null one. Mapping both to the default view makes every empty argument reach the
    // handler alike.
    const auto sent = [](std::string_view header) {
        return header.empty() ? std::string_view{} : header;
    };
    return {method, target, body, {}, sent(ifMatch), sent(ifNoneMatch)};
}

TEST(ConditionalWriteTest, EveryAnswerOfAPathCarriesTheTagOfItsValue) {
    Store store;
    const Response put = store.call(Method::Put, "/users/alice.json", R"({"Coins":5,"x":[1]})");
    ASSERT_EQ(put.status, 200u);
    // An entity tag is a quoted string, so this length leaves sixteen characters between the
    // quotes.
    ASSERT_EQ(put.etag.size(), 18u);
    EXPECT_EQ(put.etag.front(), '"');
    EXPECT_EQ(store.call(Method::Get, "/users/alice.json").etag, put.etag);
    // A value inside a document has the tag its text would have stored on its own.
    EXPECT_EQ(store.call(Method::Get, "/users/alice/x.json").etag, entityTagOfText("[1]"));
    // Writing the value that is already there answers the tag of the path written, not that of the
    // document around it.
    EXPECT_EQ(store.call(Method::Put, "/users/alice/x.json", "[1]").etag, entityTagOfText("[1]"));
    // Nothing stored has the tag of null, which a delete answers too.
    const std::string nullTag = store.call(Method::Get, "/users/nobody.json").etag;
    EXPECT_EQ(nullTag, entityTagOfText("null"));
    EXPECT_EQ(store.call(Method::Delete, "/users/nobody.json").etag, nullTag);
    // A subtree's tag changes with any document below it, and only then.
    store.put("/users/bob.json", R"({"Coins":1})");
    const std::string users = store.call(Method::Get, "/users.json").etag;
    // The two spellings name the same place, so they must agree on its tag.
    EXPECT_EQ(store.call(Method::Get, "/users/.json").etag, users);
    store.put("/games1/m.json", "1");
    EXPECT_EQ(store.call(Method::Get, "/users.json").etag, users);
    store.put("/users/bob/Coins.json", "2");
    const std::string changed = store.call(Method::Get, "/users.json").etag;
    EXPECT_NE(changed, users);
    EXPECT_NE(changed, nullTag);
    // Putting the 1 back brings the first tag back too: the tag follows from the value alone, not
    // from how many writes led to it.
    store.put("/users/bob/Coins.json", "1");
    EXPECT_EQ(store.call(Method::Get, "/users.json").etag, users);
}

// The tag is the value's: the same however the store keeps it (whole, split into one
// document per member, written member by member), whatever the member order or null members.
TEST(ConditionalWriteTest, AValueKeepsItsTagHoweverItIsKept) {
    Store store(":memory:", 64 * 1024);
    // The string by itself holds kSplitSize characters, so with its quotes and the other members
    // the document is longer than that size.
    const std::string pad = "\"" + std::string(RecordTree::kSplitSize, 'x') + "\"";
    // The members stand in the order b, pad, a, and b has a null d. The same value is built under
    // /e below in the order a, b, pad and without d, and has to come out with the same tag.
    const std::string doc = R"({"b":{"c":1,"d":null},"pad":)" + pad + R"(,"a":[1,2]})";
    const std::string tag = store.call(Method::Put, "/d.json", doc).etag;
    store.put("/d/a.json", "[1,2]");  // splits it, changing nothing
    EXPECT_EQ(store.call(Method::Get, "/d.json").etag, tag);
    // A client that read the tag before the split can still write with it, because the way the
    // value is kept does not enter the condition.
    EXPECT_EQ(store.call(conditional(Method::Put, "/d.json", doc, tag)).status, 200u);
    store.put("/e/a.json", "[1,2]");
    store.put("/e/b/c.json", "1");
    store.put("/e/pad.json", pad);
    EXPECT_EQ(store.call(Method::Get, "/e.json").etag, tag);
    // A declared collection imported in one write is kept a document per child.
    const Response imported =
        store.call(Method::Put, "/users.json", R"({"bob":{"Coins":1},"al":{"Coins":2}})");
    // The tag answered to the import was given for the value as sent, so the one read back from
    // separate documents must equal it.
    EXPECT_EQ(store.call(Method::Get, "/users.json").etag, imported.etag);
    // Different values, different tags.
    const char* distinct[] = {R"({"a":{"b":1}})",
                              R"({"b":{"a":1}})",
                              R"({"a":{"b":"1"}})",
                              R"({"a":1,"b":1})",
                              R"({"ab":1})",
                              "{}",
                              "[]",
                              "1",
                              "null"};
    // Each pair is compared in both orders, and comparing pointers is enough to skip an entry
    // against itself, since both loops walk the same array. Some pairs differ only in structure:
    // {"a":{"b":1}} and {"b":{"a":1}} use the same names and number, and {"a":1,"b":1} and
    // {"ab":1} would look alike if names were simply joined.
    for (const char* a : distinct) {
        for (const char* b : distinct) {
            if (a != b) {
                EXPECT_NE(entityTagOfText(a), entityTagOfText(b)) << a << " " << b;
            }
        }
    }
}

// A large collection's tag is kept from write to write instead of summed over its documents
// each time: through every kind of write it stays the tag of the value read back.
TEST(ConditionalWriteTest, ALargeCollectionKeepsTheTagOfItsValueThroughEveryKindOfWrite) {
    Store store(":memory:", 1 << 20);
    // collection(2, 1) gives {"u0":{"Coins":1,"n":"a"},"u1":{"Coins":1,"n":"a"}}. A different
    // coins value changes every child, so writing the collection again with another number gives
    // it a new tag.
    const auto collection = [](int count, int coins) {
        std::string body = "{";
        for (int i = 0; i < count; ++i) {
            body += (i ? ",\"u" : "\"u") + std::to_string(i) + R"(":{"Coins":)" +
                    std::to_string(coins) + R"(,"n":"a"})";
        }
        return body + "}";
    };
    // A hundred documents more than kKeptDigestDocuments, so the few single children deleted in
    // the rows below do not bring the collection down to that size.
    const int kChildren = static_cast<int>(RecordTree::kKeptDigestDocuments) + 100;
    store.put("/users.json", collection(kChildren, 1));
    store.put("/other/x.json", "1");
    // The tag in the answer is compared with one computed afresh from the body of the same answer,
    // so a kept tag that missed a write shows up here. The root is checked as well because its
    // value contains the collection, and a write to either must reach both tags.
    const auto expectTagsOfValues = [&](const std::string& after) {
        for (const char* target : {"/users.json", "/.json"}) {
            const Response r = store.call(Method::Get, target);
            EXPECT_EQ(r.etag, entityTagOfText(Store::bodyOf(r))) << after << ": " << target;
        }
    };
    expectTagsOfValues("the import");
    struct Row {
        const char* what;
        Method method;
        const char* target;
        std::string body;
    };
    // The rows run in order on one store, each starting from what the one before left. Deleting
    // Coins of u9 leaves it with n alone, and the next row takes that last member away. The final
    // row writes a child after the whole collection was deleted, so the tag has to start again
    // from nothing.
    const Row rows[] = {
        // The tag a patch answers is the first asked of each; from then on it is kept.
        {"a child patched", Method::Patch, "/users.json", R"({"u3":{"Coins":7}})"},
        {"the root patched", Method::Patch, "/.json", R"({"other":{"x":2}})"},
        {"a child replaced", Method::Put, "/users/u5.json", R"({"Coins":9})"},
        {"a child added", Method::Put, "/users/new.json", R"({"Coins":2,"n":"b"})"},
        {"a child deleted", Method::Delete, "/users/u7.json", ""},
        {"a member changed", Method::Put, "/users/u8/Coins.json", "4"},
        {"a member added deep", Method::Put, "/users/u12/a/b.json", "[1]"},
        {"a record's members deleted", Method::Delete, "/users/u9/Coins.json", ""},
        {"the record emptied", Method::Delete, "/users/u9/n.json", ""},
        {"children patched", Method::Patch, "/users.json",
         R"({"u10":{"Coins":3},"u11":null,"p":{"x":{"y":1}}})"},
        {"a patch below a child", Method::Patch, "/users/u13.json", R"({"Coins":null,"z":1})"},
        {"a write beside it", Method::Put, "/other/y.json", "2"},
        {"the collection written again", Method::Put, "/users.json", collection(kChildren, 2)},
        {"the root written", Method::Put, "/.json",
         R"({"users":)" + collection(kChildren, 3) + R"(,"other":{"x":1}})"},
        {"the collection deleted", Method::Delete, "/users.json", ""},
        {"a child of nothing", Method::Put, "/users/a.json", "1"},
    };
    for (const Row& row : rows) {
        const Response r = store.call(row.method, row.target, row.body);
        ASSERT_EQ(r.status, 200u) << row.what << ": " << r.text();
        // A patch answers the tag of the whole value at its path after the merge, not of the
        // members it was sent. That is the tag a client needs for its next condition.
        if (row.method == Method::Patch) {
            EXPECT_EQ(r.etag, store.call(Method::Get, row.target).etag) << row.what;
        }
        expectTagsOfValues(row.what);
    }
    // Conditions are checked against the same tag.
    store.put("/users.json", collection(kChildren, 4));
    const std::string tag = store.call(Method::Get, "/users.json").etag;
    // The first patch meets the condition and sets u1 to 1, which changes the collection's tag.
    // The second sends the same tag, by then out of date, and is refused although nobody else
    // wrote in between.
    EXPECT_EQ(store.call(conditional(Method::Patch, "/users.json", R"({"u1":1})", tag)).status,
              200u);
    EXPECT_EQ(store.call(conditional(Method::Patch, "/users.json", R"({"u1":2})", tag)).status,
              412u);
    expectTagsOfValues("the conditional patch");
}

TEST(ConditionalWriteTest, IfMatchAndIfNoneMatchDecideWhetherAWriteHappens) {
    Store store;
    const std::string first = store.call(Method::Put, "/p.json", R"({"owner":"a"})").etag;
    const std::string nullTag = entityTagOfText("null");
    struct Row {
        const char* what;
        Method method;
        std::string body;
        std::string ifMatch;
        std::string ifNoneMatch;
        unsigned status;
    };
    const std::string other = entityTagOfText("\"other\"");
    // All rows write /p.json in turn, so their order matters. Owner a stays until "tag among
    // others" writes b, "any value" deletes it, and "create where nothing is" writes d. In
    // between, a read of the empty path would answer the null tag, but sending that tag in
    // If-Match, or a star, is still refused with 412: creating a value takes If-None-Match with a
    // star.
    const Row rows[] = {
        {"stale tag", Method::Put, R"({"owner":"b"})", other, "", 412},
        {"weak tag never matches strongly", Method::Put, R"({"owner":"b"})", "W/" + first, "", 412},
        {"create where something is", Method::Put, R"({"owner":"b"})", "", "*", 412},
        {"stale delete", Method::Delete, "", other, "", 412},
        {"tag among others", Method::Put, R"({"owner":"b"})", other + ", " + first, "", 200},
        {"old tag after the change", Method::Put, R"({"owner":"c"})", first, "", 412},
        {"any value", Method::Delete, "", "*", "", 200},
        {"any value when there is none", Method::Put, "1", "*", "", 412},
        {"the null tag where nothing is", Method::Put, "3", nullTag, "", 412},
        {"create where nothing is", Method::Put, R"({"owner":"d"})", "", "*", 200},
        {"If-None-Match with the current tag", Method::Put, "2", "",
         entityTagOfText(R"({"owner":"d"})"), 412},
        {"malformed If-Match", Method::Put, "3", "abc", "", 400},
    };
    for (const Row& row : rows) {
        // Read anew for each row, because a refused write is measured against the value just
        // before it and the accepted rows change that value.
        const std::string before = store.get("/p.json");
        const Response r =
            store.call(conditional(row.method, "/p.json", row.body, row.ifMatch, row.ifNoneMatch));
        EXPECT_EQ(r.status, row.status) << row.what << ": " << r.text();
        if (r.status == 412) {
            // The refusal answers the value that stayed and its tag, to try again with.
            EXPECT_EQ(r.text(), before) << row.what;
            EXPECT_EQ(r.etag, store.call(Method::Get, "/p.json").etag) << row.what;
        }
        // This covers the malformed header too: a 400 need not answer the value or its tag, but it
        // must leave the value alone just as a 412 does.
        if (r.status != 200) {
            EXPECT_EQ(store.get("/p.json"), before) << row.what;
        }
    }
    // The two refused writes after the create left its value in place.
    EXPECT_EQ(store.get("/p.json"), R"({"owner":"d"})");
}

TEST(ConditionalWriteTest, AReadWithTheCurrentTagInIfNoneMatchIsNotModified) {
    Store store;
    const std::string tag = store.call(Method::Put, "/a.json", "[1,2]").etag;
    const Response same = store.call(conditional(Method::Get, "/a.json", "", "", tag));
    // The answer repeats the tag but has no body, since the client already holds the value. A tag
    // that does not match, as in the last line, gets the full answer.
    EXPECT_EQ(same.status, 304u);
    EXPECT_EQ(same.etag, tag);
    EXPECT_FALSE(same.body);
    EXPECT_EQ(store.call(conditional(Method::Get, "/a.json", "", "", "\"x\"")).status, 200u);
}

// Devices racing to claim one player: exactly one claim wins, whatever the batching.
TEST(ConditionalWriteTest, OfManyRacingCreatesExactlyOneWins) {
    Store store;
    store.committer().start();
    RecordTree& tree = store.tree();
    // One handler over the store's own tree and committer is shared by all four threads, so the
    // claims compete inside the same handler.
    RequestHandler handler(tree, store.committer());
    constexpr int kClaims = 200;
    std::atomic<int> won = 0;
    std::atomic<int> refused = 0;
    // Filled before the threads start and left unchanged while they run, so they can read it
    // without a lock.
    std::vector<std::string> bodies;
    for (int i = 0; i < kClaims; ++i) {
        bodies.push_back(R"({"by":)" + std::to_string(i) + "}");
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Thread t takes claims t, t + 4, t + 8 and so on. With four threads that makes 50
            // claims each and covers 0 to 199 once, without a shared counter.
            for (int i = t; i < kClaims; i += 4) {
                // The star in If-None-Match lets the write through only while nothing is stored at
                // the path. Each answer raises exactly one of the two counters, so their sum is
                // the number of answers received.
                handler.handle(conditional(Method::Put, "/claims/bob.json", bodies[i], "", "*"),
                               [&](Response r) { ++(r.status == 200 ? won : refused); });
                // A write without a condition, at a path of its own, follows each claim, so claims
                // can share a batch with other work. Its answer is not counted.
                handler.handle(
                    {Method::Put, "/other/k" + std::to_string(i) + ".json", "1", {}, {}, {}},
                    [](Response) {});
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // An answer may arrive after its thread has ended, so joining is not enough and the counts are
    // awaited. The deadline turns a lost answer into a failed check below instead of a test that
    // hangs.
    while (won + refused < kClaims && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The answer callbacks refer to the counters, which are destroyed before the store is, so the
    // committer is stopped while they still exist.
    store.committer().stop();
    EXPECT_EQ(won, 1);
    // Together with the single win this also proves that every claim was answered.
    EXPECT_EQ(refused, kClaims - 1);
}

}  // namespace
}  // namespace kl::store
