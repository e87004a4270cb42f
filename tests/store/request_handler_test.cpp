#include "store/request_handler.h"

#include <gtest/gtest.h>

#include "tests/support/named_case.h"

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "store/committer.h"
#include "store/json_text.h"
#include "store/record_tree.h"
#include "store/sqlite_storage.h"
#include "store/writer_first_mutex.h"
#include "tests/store/store_fixture.h"

namespace kl::store {
namespace {

TEST(RequestHandlerTest, StoresCompactTextInMemberOrderByteForByte) {
    Store store;
    const std::string sent =
        "{ \"Username\" : \"alice\", \"enemyUsername\":\"default1\",\n \"GameCode\":\"0\", "
        "\"Coins\": 100 , \"score\": 1.50e2, \"nick\": \"\\u00e9\xC3\xA9\" }";
    const std::string compact =
        R"({"Username":"alice","enemyUsername":"default1","GameCode":"0","Coins":100,)"
        "\"score\":1.50e2,\"nick\":\"\\u00e9\xC3\xA9\"}";
    const Response put = store.call(Method::Put, "/users/alice.json", sent);
    EXPECT_EQ(put.status, 200u);
    EXPECT_EQ(put.text(), compact);
    EXPECT_EQ(store.get("/users/alice.json"), compact);
    EXPECT_EQ(store.get("/users/nobody.json"), "null");
}

TEST(RequestHandlerTest, TreeFormAnswersTheSubtreeAsOneCompactObject) {
    Store store;
    EXPECT_EQ(store.get("/users/.json"), "null");
    store.put("/users/bob.json", R"({"Username":"bob","Coins":7})");
    store.put("/users/alice.json", R"({"Username":"alice","Coins":5})");
    store.put("/games1/alice.json", R"({"isMyTurn":true})");
    const std::string users =
        R"({"alice":{"Username":"alice","Coins":5},"bob":{"Username":"bob","Coins":7}})";
    EXPECT_EQ(store.get("/users/.json"), users);
    EXPECT_EQ(store.get("/users.json"), users);
    EXPECT_EQ(store.get("/.json"),
              R"({"games1":{"alice":{"isMyTurn":true}},"users":)" + users + "}");
}

TEST(RequestHandlerTest, NamesAreDecodedAndEscapedInTheTree) {
    Store store;
    store.put("/u/a%2Fb.json", "1");
    store.put("/u/J%C3%BCrgen.json", "2");
    store.put("/u/\xE5\xA4\xAA.json", "3");
    store.put("/u/say%22hi%5C.json", "4");
    EXPECT_EQ(store.get("/u/a%2fb.json"), "1");
    EXPECT_EQ(store.get("/u/J\xC3\xBCrgen.json"), "2");
    EXPECT_EQ(store.get("/u/a.json"), "null");  // "%2F" did not make a/b
    const auto tree = nlohmann::json::parse(store.get("/u/.json"));
    EXPECT_EQ(tree, nlohmann::json::parse("{\"a/b\":1,\"J\xC3\xBCrgen\":2,\"\xE5\xA4\xAA\":3,"
                                          R"("say\"hi\\":4})"));
    // Deeper keys assemble into nested objects, with siblings that share a prefix kept apart.
    store.put("/t/a/x.json", "1");
    store.put("/t/a b/y.json", "2");
    store.put("/t/a/z/w.json", "3");
    store.put("/t/ab.json", "4");
    EXPECT_EQ(store.get("/t.json"), R"({"a":{"x":1,"z":{"w":3}},"a b":{"y":2},"ab":4})");
}

TEST(RequestHandlerTest, ReadsDescendIntoStoredDocuments) {
    Store store;
    store.put("/a.json", R"({"b":{"c":1,"d":[true]},"e":"f"})");
    EXPECT_EQ(store.get("/a/b.json"), R"({"c":1,"d":[true]})");
    EXPECT_EQ(store.get("/a/b/.json"), R"({"c":1,"d":[true]})");
    EXPECT_EQ(store.get("/a/b/c.json"), "1");
    EXPECT_EQ(store.get("/a/x.json"), "null");
    EXPECT_EQ(store.get("/a/e/f.json"), "null");
    EXPECT_EQ(store.get("/.json"), R"({"a":{"b":{"c":1,"d":[true]},"e":"f"}})");
}

TEST(RequestHandlerTest, AWriteReplacesWhateverWasUnderItsKey) {
    Store store;
    store.put("/g/alice.json", R"({"Coins":1})");
    store.put("/g/bob.json", R"({"Coins":2})");
    store.put("/g.json", R"({"carol":{"Coins":3}})");
    EXPECT_EQ(store.get("/g.json"), R"({"carol":{"Coins":3}})");
    EXPECT_EQ(store.get("/g/alice.json"), "null");

    // Below a stored document the document itself changes, members keeping their place.
    store.put("/g/carol/Coins.json", "4");
    store.put("/g/dave.json", R"({"Coins":5})");
    EXPECT_EQ(store.get("/g.json"), R"({"carol":{"Coins":4},"dave":{"Coins":5}})");
    // A value that is not an object becomes an object holding the new path.
    store.put("/g/carol/Coins/x.json", "true");
    EXPECT_EQ(store.get("/g/carol.json"), R"({"Coins":{"x":true}})");
    // Replacing a record whole drops members the new one lacks.
    store.put("/g/dave.json", R"({"Username":"dave"})");
    EXPECT_EQ(store.get("/g/dave.json"), R"({"Username":"dave"})");
    // A scalar at a key with children replaces the children.
    store.put("/h/a/b.json", "1");
    store.put("/h.json", "2");
    EXPECT_EQ(store.get("/h.json"), "2");
    EXPECT_EQ(store.get("/h/a/b.json"), "null");
    // The root replaces everything.
    store.put("/.json", R"({"only":1})");
    EXPECT_EQ(store.get("/.json"), R"({"only":1})");
    EXPECT_EQ(store.get("/only.json"), "1");
}

TEST(RequestHandlerTest, DeleteAndNullRemoveTheKeyAndItsSubtree) {
    Store store(":memory:", 64 * 1024);
    store.put("/g/alice.json", R"({"Coins":1})");
    store.put("/g/bob/x.json", "1");
    store.put("/g/bob/y.json", "2");
    store.put("/gg.json", "3");
    const Response deleted = store.call(Method::Delete, "/g/bob.json");
    EXPECT_EQ(deleted.status, 200u);
    EXPECT_EQ(deleted.text(), "null");
    EXPECT_EQ(store.get("/.json"), R"({"g":{"alice":{"Coins":1}},"gg":3})");
    const Response nulled = store.call(Method::Put, "/g/alice.json", " null ");
    EXPECT_EQ(nulled.status, 200u);
    EXPECT_EQ(nulled.text(), "null");
    EXPECT_EQ(store.get("/g.json"), "null");
    EXPECT_EQ(store.get("/gg.json"), "3");
    EXPECT_EQ(store.call(Method::Delete, "/nothing/here.json").status, 200u);
    // Inside a document only the member goes.
    store.put("/d.json", R"({"a":1,"b":2})");
    store.call(Method::Delete, "/d/a.json");
    EXPECT_EQ(store.get("/d.json"), R"({"b":2})");
    // The last member takes its record with it, and the objects it leaves empty on the way,
    // in a whole document and in one split into its members alike.
    store.put("/users/eve.json", R"({"Coins":1,"Game":{"Link":"x"}})");
    store.put("/users/finn.json", "1");
    store.call(Method::Delete, "/users/eve/Game/Link.json");
    EXPECT_EQ(store.get("/users/eve.json"), R"({"Coins":1})");
    store.call(Method::Put, "/users/eve/Coins.json", "null");
    EXPECT_EQ(store.get("/users.json"), R"({"finn":1})");
    const std::string big(RecordTree::kSplitSize, 'x');
    store.put("/big.json", R"({"a":{"b":1},"pad":")" + big + R"("})");
    store.call(Method::Delete, "/big/a/b.json");  // splits it
    EXPECT_EQ(store.get("/big.json"), R"({"pad":")" + big + R"("})");
    store.call(Method::Delete, "/.json");
    EXPECT_EQ(store.get("/.json"), "null");
}

using test_support::PrintTo;

struct RefusalCase {
    const char* name;
    Method method;
    std::string target;
    std::string body;
    unsigned status;
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalTest, RefusesWithAJsonErrorAndStoresNothing) {
    const auto& c = GetParam();
    Store store;  // bodies up to 1024 bytes
    store.put("/users/alice.json", R"({"Coins":1})");
    const Response r = store.call(c.method, c.target, c.body);
    EXPECT_EQ(r.status, c.status);
    const auto error = nlohmann::json::parse(r.text(), nullptr, false);
    ASSERT_TRUE(error.is_object()) << r.text();
    EXPECT_TRUE(error["error"].is_string()) << r.text();
    EXPECT_EQ(r.allowHeader, c.status == 405);
    EXPECT_EQ(store.get("/.json"), R"({"users":{"alice":{"Coins":1}}})");
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RefusalTest,
    ::testing::Values(
        RefusalCase{"InvalidJson", Method::Put, "/users/alice.json", R"({"Coins":)", 400},
        RefusalCase{"EmptyBody", Method::Put, "/users/alice.json", "", 400},
        RefusalCase{"InvalidUtf8Body", Method::Put, "/users/alice.json", "\"\xFF\"", 400},
        RefusalCase{"BodyTooLarge", Method::Put, "/users/alice.json",
                    "\"" + std::string(1100, 'x') + "\"", 413},
        RefusalCase{"EmptyName", Method::Put, "/users//alice.json", "1", 400},
        RefusalCase{"DotDotDelete", Method::Delete, "/users/../alice.json", "", 400},
        RefusalCase{"ControlInName", Method::Put, "/users/a%0D.json", "1", 400},
        RefusalCase{"BadPercent", Method::Get, "/users/a%G1.json", "", 400},
        RefusalCase{"InvalidUtf8Name", Method::Put, "/users/%FF.json", "1", 400},
        RefusalCase{"LongName", Method::Put, "/users/" + std::string(769, 'a') + ".json", "1", 400},
        RefusalCase{"LongPath", Method::Get, "/" + std::string(2100, 'a') + ".json", "", 400},
        RefusalCase{"NotJsonPath", Method::Put, "/users/alice", "1", 404},
        RefusalCase{"OtherMethod", Method::Other, "/users/alice.json", "1", 405}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RequestHandlerTest, CommittedWritesAreReadBackAfterReopening) {
    const auto file = std::filesystem::temp_directory_path() /
                      ("kl_store_reopen_" + std::to_string(::getpid()) + ".db");
    std::filesystem::remove(file);
    {
        Store store(file.string());
        store.put("/users/alice.json", R"({"Username":"alice","Coins":5})");
        store.put("/users/bob.json", R"({"Username":"bob"})");
        store.put("/users/bob/Coins.json", "3");
        store.call(Method::Delete, "/users/carol.json");
    }
    {
        Store store(file.string());
        EXPECT_EQ(store.get("/users.json"),
                  R"({"alice":{"Username":"alice","Coins":5},"bob":{"Username":"bob","Coins":3}})");
    }
    for (const char* suffix : {"", "-wal", "-shm", ".lock"}) {
        std::filesystem::remove(file.string() + suffix);
    }
}

// Many writes queued at once share transactions; writes into the same document must still
// each see the ones before them.
TEST(RequestHandlerTest, GroupCommitKeepsEveryWriteIntoOneDocument) {
    Store store;
    store.put("/doc.json", R"({"first":0})");
    store.committer().start();
    constexpr int kWrites = 300;
    std::atomic<int> answered = 0;
    RequestHandler handler(store.tree(), store.committer());
    std::vector<std::string> targets;
    for (int i = 0; i < kWrites; ++i) {
        targets.push_back(i % 2 ? "/doc/m" + std::to_string(i) + ".json"
                                : "/other/k" + std::to_string(i) + ".json");
    }
    for (const auto& target : targets) {
        handler.handle({Method::Put, target, "1", {}, {}, {}}, [&](Response r) {
            EXPECT_EQ(r.status, 200u);
            ++answered;
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (answered < kWrites && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    store.committer().stop();
    ASSERT_EQ(answered, kWrites);
    const auto doc = nlohmann::json::parse(store.get("/doc.json"));
    EXPECT_EQ(doc.size(), 1u + kWrites / 2);
    EXPECT_EQ(nlohmann::json::parse(store.get("/other.json")).size(), kWrites / 2u);
}

}  // namespace
}  // namespace kl::store

namespace kl::store {
namespace {

TEST(RequestHandlerTest, ADuplicateNameIsRefusedSoADeleteCannotBringAnOldValueBack) {
    Store store;
    EXPECT_EQ(store.call(Method::Put, "/d.json", R"({"a":1,"a":2})").status, 400u);
    store.put("/d.json", R"({"a":2,"b":3})");
    store.call(Method::Delete, "/d/a.json");
    EXPECT_EQ(store.get("/d.json"), R"({"b":3})");
    EXPECT_EQ(store.get("/d/a.json"), "null");
}

// Every stored value must read back from the root within the nesting limit.
TEST(RequestHandlerTest, ThePathCountsInTheNestingLimit) {
    const auto path = [](std::size_t names) {
        std::string target;
        for (std::size_t i = 0; i < names; ++i) {
            target += "/n";
        }
        return target + ".json";
    };
    const auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    struct Row {
        std::size_t names;
        std::string body;
        unsigned status;
    };
    const Row rows[] = {
        {100, nested(kMaxJsonDepth - 100), 200},
        {100, nested(kMaxJsonDepth - 99), 400},
        {kMaxJsonDepth, "1", 200},
        {kMaxJsonDepth, "[]", 400},
        {kMaxJsonDepth + 1, "1", 400},
        {kMaxJsonDepth + 1, "null", 200},  // a delete stores nothing
    };
    for (const Row& row : rows) {
        Store store;
        EXPECT_EQ(store.call(Method::Put, path(row.names), row.body).status, row.status)
            << row.names << " names";
        const std::string root = store.get("/.json");
        EXPECT_TRUE(nlohmann::json::accept(root)) << row.names << " names";
        EXPECT_TRUE(compactJson(root).ok()) << row.names << " names";
    }
}

TEST(RequestHandlerTest, DeletedDatabaseFilesFailEveryLaterWrite) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("kl_store_gone_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "store.db";
    {
        Store store(file.string());
        store.put("/a.json", "1");
        std::filesystem::remove(file);
        std::filesystem::remove(file.string() + "-wal");
        const Response refused = store.call(Method::Put, "/a.json", "2");
        EXPECT_EQ(refused.status, 500u);
        EXPECT_EQ(store.call(Method::Put, "/b.json", "3").status, 500u);
        // What was refused is not served either: it would be gone at the next start.
        EXPECT_EQ(store.get("/.json"), R"({"a":1})");
    }
    std::filesystem::remove_all(dir);
}

struct TokenCase {
    const char* name;
    std::string target;
    std::string authorization;
    unsigned status;
};

class TokenTest : public ::testing::TestWithParam<TokenCase> {};

TEST_P(TokenTest, OnlyRequestsWithTheTokenAreServed) {
    const auto& c = GetParam();
    RecordTree tree;
    auto storage = SqliteStorage::open({":memory:", false});
    ASSERT_TRUE(storage);
    Committer committer(tree, **storage);
    RequestHandler handler(tree, committer, HandlerOptions{kDefaultMaxBody, "s3cret+/=", true});
    std::optional<Response> answer;
    handler.handle({Method::Get, c.target, {}, c.authorization, {}, {}},
                   [&](Response r) { answer = std::move(r); });
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->askForToken, c.status == 401);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, TokenTest,
    ::testing::Values(TokenCase{"None", "/a.json", "", 401},
                      TokenCase{"Bearer", "/a.json", "Bearer s3cret+/=", 200},
                      TokenCase{"BearerAnyCase", "/a.json", "bearer  s3cret+/=", 200},
                      TokenCase{"WrongToken", "/a.json", "Bearer s3cret+/", 401},
                      TokenCase{"LongerToken", "/a.json", "Bearer s3cret+/==", 401},
                      TokenCase{"OtherScheme", "/a.json", "Basic s3cret+/=", 401},
                      TokenCase{"QueryParameter", "/a.json?x=1&auth=s3cret%2B%2F%3D", "", 200},
                      TokenCase{"QueryParameterWrong", "/a.json?auth=s3cret", "", 401},
                      TokenCase{"OtherParameter", "/a.json?xauth=s3cret%2B%2F%3D", "", 401},
                      TokenCase{"BeforeAnyOtherCheck", "/a", "", 401}),
    [](const auto& info) { return std::string(info.param.name); });

// Readers of an unchanged tree share one text; a write into the tree gives a new one.
TEST(RecordTreeTest, ReadersOfAnUnchangedTreeShareOneText) {
    Store store;
    for (int i = 0; i < 200; ++i) {
        store.put("/users/u" + std::to_string(i) + ".json", R"({"Coins":100,"Username":"x"})");
    }
    const KeyPath users{{"users"}};
    const Text first = store.tree().read(users).value().text;
    EXPECT_EQ(store.tree().read(users).value().text, first);
    store.put("/games1/m.json", "1");  // elsewhere
    EXPECT_EQ(store.tree().read(users).value().text, first);
    store.put("/users/u7/Coins.json", "5");
    const Text changed = store.tree().read(users).value().text;
    EXPECT_NE(changed, first);
    EXPECT_NE(changed->find(R"("u7":{"Coins":5,)"), std::string::npos);
    store.call(Method::Delete, "/.json");
    EXPECT_EQ(*store.tree().read(users).value().text, "null");
}

TEST(RecordTreeTest, AnswersBeyondTheMemoryLimitAreRefusedUntilOthersAreLetGo) {
    RecordTree tree(100 * 1024);  // room for two of the three trees
    const std::string record = "\"" + std::string(1000, 'x') + "\"";
    for (int i = 0; i < 40; ++i) {
        tree.load(std::string("a") + kKeySeparator + std::to_string(i), record);
        tree.load(std::string("b") + kKeySeparator + std::to_string(i), record);
        tree.load(std::string("c") + kKeySeparator + std::to_string(i), record);
    }
    std::optional<Text> a = tree.read({{"a"}}).value().text;
    const Text b = tree.read({{"b"}}).value().text;
    EXPECT_EQ(tree.read({{"a"}}).value().text, *a);    // shared: costs nothing more
    EXPECT_TRUE(tree.read({{"b", "3"}}).has_value());  // a stored document is shared too
    // Readers still hold a and b (slow clients): a third large answer is refused.
    EXPECT_FALSE(tree.read({{"c"}}).has_value());
    EXPECT_LE(tree.answerMemory().used(), tree.answerMemory().limit());
    a.reset();
    EXPECT_TRUE(tree.read({{"c"}}).has_value());
}

TEST(RecordTreeTest, AWaitingWriterLetsNoNewReaderIn) {
    WriterFirstMutex mutex;
    mutex.lock_shared();
    std::atomic<bool> written = false;
    std::thread writer([&] {
        std::lock_guard lock(mutex);
        written = true;
    });
    // Once the writer waits, no reader may join the one holding the lock.
    bool refused = false;
    for (int i = 0; i < 2000 && !refused; ++i) {
        if (mutex.try_lock_shared()) {
            mutex.unlock_shared();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            refused = true;
        }
    }
    EXPECT_TRUE(refused);
    EXPECT_FALSE(written);
    mutex.unlock_shared();
    writer.join();
    EXPECT_TRUE(written);
}

}  // namespace
}  // namespace kl::store
