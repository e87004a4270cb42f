// Queries on a read: ordering, bounds, limits, shallow listings and their refusals.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "store/query.h"
#include "store/scan_limiter.h"
#include "tests/store/store_fixture.h"
#include "tests/support/named_case.h"

namespace kl::store {
namespace {

using test_support::PrintTo;

const std::string kAlice = R"({"Coins":5,"isLookingForGame":true,"Username":"alice"})";
const std::string kBob = R"({"Coins":12,"isLookingForGame":false,"Username":"bob"})";
const std::string kCarol = R"({"Coins":"many","isLookingForGame":true})";
const std::string kDave = R"({"isLookingForGame":true})";  // no Coins: not in that order
const std::string kErin = R"({"Coins":12,"isLookingForGame":true})";

// The same players stored as one document per player (erin as a subtree of her own), or as
// one document holding them all: queries answer the same either way.
void storePlayers(Store& store, bool asOneDocument) {
    if (asOneDocument) {
        store.put("/users.json", R"({"alice":)" + kAlice + R"(,"bob":)" + kBob + R"(,"carol":)" +
                                     kCarol + R"(,"dave":)" + kDave + R"(,"erin":)" + kErin + "}");
        return;
    }
    store.put("/users/alice.json", kAlice);
    store.put("/users/bob.json", kBob);
    store.put("/users/carol.json", kCarol);
    store.put("/users/dave.json", kDave);
    store.put("/users/erin/Coins.json", "12");
    store.put("/users/erin/isLookingForGame.json", "true");
}

struct QueryCase {
    const char* name;
    std::string query;
    std::vector<std::string> children;  // in the answer's order
};

std::string answerOf(const std::vector<std::string>& children) {
    const std::map<std::string, std::string> records{
        {"alice", kAlice}, {"bob", kBob}, {"carol", kCarol}, {"dave", kDave}, {"erin", kErin}};
    std::string out = "{";
    for (const std::string& child : children) {
        out += (out.size() > 1 ? ",\"" : "\"") + child + "\":" + records.at(child);
    }
    return out + "}";
}

class QueryResultTest : public ::testing::TestWithParam<QueryCase> {};

TEST_P(QueryResultTest, AnswersTheSelectedChildrenInOrder) {
    const auto& c = GetParam();
    for (bool asOneDocument : {false, true}) {
        Store store;
        storePlayers(store, asOneDocument);
        EXPECT_EQ(store.get("/users.json?" + c.query), answerOf(c.children))
            << (asOneDocument ? "one document" : "a document per player");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Queries, QueryResultTest,
    ::testing::Values(
        QueryCase{"ByMember", R"(orderBy="Coins")", {"alice", "bob", "erin", "carol"}},
        QueryCase{"Encoded", "orderBy=%22Coins%22&limitToLast=2", {"erin", "carol"}},
        QueryCase{"LimitToFirst", R"(orderBy="Coins"&limitToFirst=2)", {"alice", "bob"}},
        QueryCase{"LimitBeyondTheChildren",
                  R"(orderBy="Coins"&limitToLast=50)",
                  {"alice", "bob", "erin", "carol"}},
        QueryCase{"EqualToNumber", R"(orderBy="Coins"&equalTo=12)", {"bob", "erin"}},
        QueryCase{
            "EqualToNumberSpelledOtherwise", R"(orderBy="Coins"&equalTo=1.2e1)", {"bob", "erin"}},
        QueryCase{"EqualToString", R"(orderBy="Coins"&equalTo="many")", {"carol"}},
        QueryCase{"EqualToTrueTiesByKey",
                  R"(orderBy="isLookingForGame"&equalTo=true)",
                  {"alice", "carol", "dave", "erin"}},
        QueryCase{"EqualToTrueLimited",
                  R"(orderBy="isLookingForGame"&equalTo=true&limitToFirst=2)",
                  {"alice", "carol"}},
        QueryCase{"WithoutTheMemberNotInTheOrder", R"(orderBy="Username")", {"alice", "bob"}},
        QueryCase{"NullIsNoValue", R"(orderBy="Coins"&equalTo=null)", {}},
        QueryCase{"Range", R"(orderBy="Coins"&startAt=6&endAt=12)", {"bob", "erin"}},
        QueryCase{"StringsAfterNumbers", R"(orderBy="Coins"&startAt=6)", {"bob", "erin", "carol"}},
        QueryCase{"UpTo", R"(orderBy="Coins"&endAt=5)", {"alice"}},
        QueryCase{"EmptyRange", R"(orderBy="Coins"&startAt=20&endAt=10)", {}},
        QueryCase{"NoMatch", R"(orderBy="Coins"&equalTo=99)", {}},
        QueryCase{"ByKey", R"(orderBy="$key"&startAt="b"&endAt="d")", {"bob", "carol"}},
        QueryCase{"ByKeyLast", R"(orderBy="$key"&limitToLast=1)", {"erin"}},
        QueryCase{"AuthIsNoQuery", R"(orderBy="$key"&limitToFirst=1&auth=x)", {"alice"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QueryTest, ShallowAnswersEachChildWithTrueOrItsScalar) {
    for (bool asOneDocument : {false, true}) {
        Store store;
        storePlayers(store, asOneDocument);
        EXPECT_EQ(store.get("/users.json?shallow=true"),
                  R"({"alice":true,"bob":true,"carol":true,"dave":true,"erin":true})");
    }
    Store store;
    store.put("/t/a.json", "1");
    store.put("/t/b.json", R"("s")");
    store.put("/t/c/d/e.json", "[1]");
    EXPECT_EQ(store.get("/t.json?shallow=true"), R"({"a":1,"b":"s","c":true})");
    EXPECT_EQ(store.get("/t/a.json?shallow=true"), "1");
    EXPECT_EQ(store.get("/none.json?shallow=true"), "null");
    EXPECT_EQ(store.get("/.json?shallow=true"), R"({"t":true})");
}

// An index built by the first query is kept up to date by every kind of write; it must answer
// what an index built afresh on the final content answers.
TEST(QueryTest, IndexesFollowEveryWrite) {
    const std::vector<std::string> queries = {
        R"(orderBy="Coins")", R"(orderBy="isLookingForGame"&equalTo=true)", R"(orderBy="$key")",
        R"(orderBy="$value"&limitToFirst=3)", R"(orderBy="a/b")"};
    IndexDeclarations declared =
        IndexDeclarations::parse(R"({"users": ["Coins", "isLookingForGame", "a/b"]})").value();
    Store store(":memory:", 1024, true, declared);
    storePlayers(store, false);
    for (const std::string& q : queries) {
        store.get("/users.json?" + q);
    }
    EXPECT_EQ(store.tree().indexCount(), queries.size());
    const std::size_t indexMemory = store.tree().indexMemoryUsed();
    store.put("/users/bob/Coins.json", "1");                       // inside a document
    store.call(Method::Delete, "/users/alice.json");               // a child goes
    store.put("/users/frank.json", R"({"Coins":7,"a":{"b":2}})");  // a child comes
    store.put("/users/erin/Coins.json", R"("zzz")");               // inside a child's subtree
    store.put("/users/erin/a/b.json", "1");
    store.put("/users/dave/isLookingForGame.json", "false");
    store.put("/users/carol.json", "3");  // a scalar child
    store.call(Method::Delete, "/users/bob/Coins.json");
    const std::string root = store.get("/.json");

    Store fresh(":memory:", 1024, true, declared);
    fresh.put("/.json", root);
    for (const std::string& q : queries) {
        EXPECT_EQ(store.get("/users.json?" + q), fresh.get("/users.json?" + q)) << q;
    }
    // Their memory is counted as they change: what a fresh build of the same content takes.
    EXPECT_NE(store.tree().indexMemoryUsed(), indexMemory);
    EXPECT_EQ(store.tree().indexMemoryUsed(), fresh.tree().indexMemoryUsed());
    EXPECT_EQ(store.get(R"(/users.json?orderBy="Coins"&limitToLast=1)"),
              R"({"erin":{"Coins":"zzz","a":{"b":1},"isLookingForGame":true}})");
    // Writing over the indexed key itself drops the indexes by key and value, and builds the
    // declared ones again.
    store.put("/users.json", R"({"x":{"Coins":1}})");
    EXPECT_EQ(store.tree().indexCount(), 3u);
    EXPECT_EQ(store.get(R"(/users.json?orderBy="Coins")"), R"({"x":{"Coins":1}})");
    store.call(Method::Delete, "/users.json");
    EXPECT_EQ(store.get(R"(/users.json?orderBy="Coins")"), "{}");
}

struct RefusedQuery {
    const char* name;
    std::string query;
    std::string reason;  // a part of the error
};

class QueryRefusalTest : public ::testing::TestWithParam<RefusedQuery> {};

TEST_P(QueryRefusalTest, IsRefusedWithItsReason) {
    const auto& c = GetParam();
    Store store;
    storePlayers(store, false);
    const Response r = store.call(Method::Get, "/users.json?" + c.query);
    EXPECT_EQ(r.status, 400u) << r.text();
    const auto error = nlohmann::json::parse(r.text(), nullptr, false);
    ASSERT_TRUE(error.is_object()) << r.text();
    EXPECT_NE(error.value("error", "").find(c.reason), std::string::npos) << r.text();
}

INSTANTIATE_TEST_SUITE_P(
    Queries, QueryRefusalTest,
    ::testing::Values(
        RefusedQuery{"FilterWithoutOrder", "limitToFirst=2", "orderBy must be defined"},
        RefusedQuery{"UnquotedOrder", "orderBy=Coins", "orderBy must be a JSON string"},
        RefusedQuery{"OrderWithoutValue", "orderBy", "orderBy: invalid value"},
        RefusedQuery{"BadEncoding", "orderBy=%ZZ", "invalid value"},
        RefusedQuery{"EmptyMemberName", R"(orderBy="a//b")", "member path"},
        RefusedQuery{"Priority", R"(orderBy="$priority")", "not supported"},
        RefusedQuery{"ZeroLimit", R"(orderBy="Coins"&limitToFirst=0)", "positive integer"},
        RefusedQuery{"TextLimit", R"(orderBy="Coins"&limitToLast=x)", "positive integer"},
        RefusedQuery{"BothLimits", R"(orderBy="Coins"&limitToFirst=1&limitToLast=1)",
                     "cannot be combined"},
        RefusedQuery{"EqualToAndRange", R"(orderBy="Coins"&equalTo=1&startAt=0)",
                     "cannot be combined"},
        RefusedQuery{"ObjectValue", R"(orderBy="Coins"&equalTo={"a":1})", "must be a JSON"},
        RefusedQuery{"NotJsonValue", R"(orderBy="Coins"&equalTo=many)", "must be a JSON"},
        RefusedQuery{"NumberForKey", R"(orderBy="$key"&startAt=1)", "must be a string"},
        RefusedQuery{"ShallowWithOrder", R"(shallow=true&orderBy="$key")", "shallow cannot"},
        RefusedQuery{"ShallowNotBoolean", "shallow=yes", "true or false"},
        RefusedQuery{"Twice", R"(orderBy="Coins"&orderBy="x")", "given twice"},
        RefusedQuery{"StartAfter", R"(orderBy="Coins"&startAfter=1)", "not supported"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QueryTest, WithoutQueriesAReadWithQueryParametersIsRefused) {
    Store store(":memory:", 1024, false);
    storePlayers(store, false);
    EXPECT_EQ(store.call(Method::Get, R"(/users.json?orderBy="$key"&limitToFirst=1)").status, 400u);
    EXPECT_EQ(store.call(Method::Get, "/users.json?shallow=true").status, 400u);
    EXPECT_EQ(store.call(Method::Get, "/users/dave.json?auth=x&t=1").text(), kDave);
}

// However a declared collection is written, each of its children is a document of its own,
// with its place in the collection's indexes.
TEST(QueryTest, ADeclaredCollectionIsKeptOneDocumentPerChildHoweverItIsWritten) {
    Store store(":memory:", 4096);
    store.put("/.json", R"({"users":{"b":{"Coins":2},"a":{"Coins":1}},"other":{"x":{"y":1}}})");
    EXPECT_EQ(store.tree().documentCount(), 3u);  // users/a, users/b, other
    EXPECT_EQ(store.get("/users.json"), R"({"a":{"Coins":1},"b":{"Coins":2}})");
    EXPECT_EQ(store.get("/other.json"), R"({"x":{"y":1}})");
    store.put("/users.json", R"({"c":{"Coins":5},"d":3,"e":null})");
    EXPECT_EQ(store.get(R"(/users.json?orderBy="Coins"&limitToLast=1)"), R"({"c":{"Coins":5}})");
    EXPECT_EQ(store.get("/users/d.json"), "3");
    EXPECT_EQ(store.tree().documentCount(), 3u);  // users/c, users/d, other
    // A name that cannot be a key keeps the collection whole; its queries still answer.
    store.put("/users.json", R"({"":{"Coins":1},"f":{"Coins":0}})");
    EXPECT_EQ(store.get(R"(/users.json?orderBy="Coins"&limitToFirst=1)"), R"({"f":{"Coins":0}})");
}

// A collection loaded as one document (stored before it was declared) is laid out again at
// start.
TEST(QueryTest, ALoadedCollectionInOneDocumentIsSplitAtStart) {
    Store store;
    store.tree().load("", R"({"users":{"b":{"Coins":2},"a":{"Coins":1}},"x":1})");
    auto writes = store.tree().collectionsToSplit();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_TRUE(writes[0].first.names.empty());
    for (auto& [path, value] : writes) {
        store.committer().submit({std::move(path), std::move(value), [](WriteOutcome) {}, {}});
    }
    EXPECT_EQ(store.tree().documentCount(), 3u);  // users/a, users/b, x
    EXPECT_TRUE(store.tree().collectionsToSplit().empty());
    EXPECT_EQ(store.get("/.json"), R"({"users":{"a":{"Coins":1},"b":{"Coins":2}},"x":1})");
}

TEST(QueryTest, AnOrderByAnUndeclaredMemberIsForSmallCollectionsOnceASecondPerClient) {
    Store store(":memory:", 1024, true, IndexDeclarations::defaults(), std::chrono::seconds(60));
    for (std::size_t i = 0; i <= RecordTree::kMaxScannedChildren; ++i) {
        store.tree().load("big" + std::string(1, kKeySeparator) + "k" + std::to_string(i),
                          R"({"n":1})");
    }
    store.put("/small/a.json", R"({"n":2})");
    const auto ask = [&](std::string_view target, std::string_view peer) {
        return store.call({Method::Get, target, {}, {}, {}, {}, false, peer});
    };
    const Response big = ask(R"(/big.json?orderBy="n"&limitToFirst=1)", "10.0.0.1");
    EXPECT_EQ(big.status, 400u);
    EXPECT_NE(big.text().find("index not defined"), std::string_view::npos) << big.text();
    EXPECT_EQ(ask(R"(/small.json?orderBy="n")", "10.0.0.1").text(), R"({"a":{"n":2}})");
    const Response again = ask(R"(/small.json?orderBy="n")", "10.0.0.1");
    EXPECT_EQ(again.status, 400u);
    EXPECT_NE(again.text().find("once a second"), std::string_view::npos) << again.text();
    EXPECT_EQ(ask(R"(/small.json?orderBy="n")", "10.0.0.2").status, 200u);
    // Declared orders and orders by key need no turn.
    EXPECT_EQ(ask(R"(/big.json?orderBy="$key"&limitToFirst=1)", "10.0.0.1").text(),
              R"({"k0":{"n":1}})");
    EXPECT_EQ(ask(R"(/users.json?orderBy="Coins")", "10.0.0.1").text(), "{}");
}

TEST(QueryTest, ScanTurnsComeBackAfterTheInterval) {
    ScanLimiter limiter(std::chrono::seconds(1));
    const auto t0 = ScanLimiter::Clock::now();
    EXPECT_TRUE(limiter.allow("a", t0));
    EXPECT_FALSE(limiter.allow("a", t0 + std::chrono::milliseconds(999)));
    EXPECT_TRUE(limiter.allow("b", t0 + std::chrono::milliseconds(999)));
    EXPECT_TRUE(limiter.allow("a", t0 + std::chrono::seconds(1)));
    EXPECT_FALSE(limiter.allow("a", t0 + std::chrono::milliseconds(1500)));
}

TEST(QueryTest, IndexesByKeyOrValueAreRefusedBeyondTheIndexMemoryDeclaredOnesAreKept) {
    RecordTree tree(kDefaultAnswerMemory, IndexDeclarations::defaults(), 64 * 1024);
    for (int i = 0; i < 1000; ++i) {
        tree.load("users" + std::string(1, kKeySeparator) + "p" + std::to_string(1000 + i),
                  R"({"Coins":)" + std::to_string(i) + "}");
    }
    tree.buildDeclaredIndexes();
    EXPECT_GT(tree.indexMemoryUsed(), std::size_t{64 * 1024});
    const KeyPath users{{"users"}};
    const auto byKey = parseQuery(R"(/users.json?orderBy="$key"&limitToFirst=1)").value().value();
    const auto answer = tree.query(users, byKey);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().status, 503u);
    const auto top = parseQuery(R"(/users.json?orderBy="Coins"&limitToLast=1)").value().value();
    const auto best = tree.query(users, top);
    ASSERT_TRUE(best);
    EXPECT_EQ(*best->text, R"({"p1999":{"Coins":999}})");
}

TEST(QueryTest, TheIndexFileNamesMemberPathsPerCollection) {
    const auto parsed =
        IndexDeclarations::parse(R"({"users": ["Coins", "a/b", "Coins"], "games1/x": []})");
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_TRUE(parsed->declares("users", {"a", "b"}));
    EXPECT_EQ(parsed->collections().at("users").size(), 2u);
    EXPECT_TRUE(parsed->holdsCollection(""));
    EXPECT_TRUE(parsed->holdsCollection("games1"));
    EXPECT_FALSE(parsed->holdsCollection("game"));
    for (const char* bad :
         {"[]", "{\"users\": \"Coins\"}", "{\"users\": [1]}", "{\"users\": [\"$key\"]}",
          "{\"a//b\": []}", "{\"users\": [\"\"]}", "{oops"}) {
        EXPECT_FALSE(IndexDeclarations::parse(bad)) << bad;
    }
}

}  // namespace
}  // namespace kl::store
