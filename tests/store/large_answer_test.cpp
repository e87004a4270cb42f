// Large answers streamed from a snapshot, large documents split by the writes below them, and
// the database check at start.

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "store/sqlite_storage.h"
#include "tests/store/store_fixture.h"
#include "tests/support/scratch_directory.h"

namespace kl::store {
namespace {

std::string record(int i) {
    return R"({"Username":"u)" + std::to_string(i) + R"(","Coins":)" + std::to_string(i) +
           R"(,"pad":")" + std::string(300, 'p') + "\"}";
}

TEST(LargeAnswerTest, AStreamedAnswerIsTheSnapshotTakenWhenItBegan) {
    Store store;
    constexpr int kRecords = 5000;  // about 1.7 MB: above the size that is assembled whole
    nlohmann::json expected;
    for (int i = 0; i < kRecords; ++i) {
        store.put("/users/u" + std::to_string(i) + ".json", record(i));
        expected["u" + std::to_string(i)] = nlohmann::json::parse(record(i));
    }
    const std::size_t before = store.tree().answerMemory().used();
    std::optional<Response> r = store.call(Method::Get, "/users.json");
    ASSERT_EQ(r->status, 200u);
    ASSERT_TRUE(r->stream);
    EXPECT_FALSE(r->body);
    EXPECT_EQ(r->etag, store.tree().currentTag({{"users"}}).etag);
    // What is buffered for it counts in the answer memory: the snapshot, not the text.
    const std::size_t held = store.tree().answerMemory().used() - before;
    EXPECT_GE(held, AnswerStream::cost(kRecords));
    EXPECT_LT(held, std::size_t{1} << 20);

    std::string body;
    ASSERT_TRUE(r->stream->next(body, 1000));
    // Writes after the stream began are not in it.
    store.put("/users/u1.json", "1");
    store.call(Method::Delete, "/users/u2.json");
    store.put("/users/zzz.json", "2");
    while (r->stream->next(body, 1000)) {
    }
    EXPECT_EQ(nlohmann::json::parse(body), expected);
    EXPECT_EQ(body.find(' '), std::string::npos);
    r.reset();
    EXPECT_EQ(store.tree().answerMemory().used(), before);
    // A query with a large answer streams too, in its order.
    const Response all = store.call(Method::Get, R"(/users.json?orderBy="Coins"&startAt=3)");
    ASSERT_TRUE(all.stream);
    const std::string ordered = Store::bodyOf(all);
    EXPECT_EQ(ordered.substr(0, 10), R"({"u3":{"Us)");
    EXPECT_EQ(nlohmann::json::parse(ordered).size(), kRecords - 3u);
}

// Rewrites every record in one batch, with values that tell the generation.
void rewriteAll(RecordTree& tree, int records, int generation) {
    std::vector<Change> changes;
    for (int i = 0; i < records; ++i) {
        changes.push_back({Change::Kind::Put,
                           "users" + std::string(1, kKeySeparator) + "u" + std::to_string(i),
                           record(i * 1000 + generation)});
    }
    std::vector<const Change*> batch;
    for (const Change& change : changes) {
        batch.push_back(&change);
    }
    tree.apply(batch);
}

// A reader that stops keeps the documents it has yet to send alive after the tree lets go of
// them: it pays for them, and is closed past the answer memory or a generation behind.
TEST(LargeAnswerTest, StalledReadersPayForTheGenerationTheyPinAndAreClosedPastIt) {
    constexpr int kRecords = 5000;  // about 2 MB of documents
    constexpr std::size_t kLimit = 4 << 20;
    RecordTree tree(kLimit);
    rewriteAll(tree, kRecords, 0);
    const KeyPath users{{"users"}};
    const auto stalled = [&] {
        auto answer = tree.read(users);
        EXPECT_TRUE(answer && answer->stream);
        std::string part;
        answer->stream->next(part, AnswerStream::kPartSize);
        return answer->stream;
    };

    auto one = stalled();
    const std::size_t snapshotOnly = one->charged();
    rewriteAll(tree, kRecords, 1);
    EXPECT_FALSE(one->closed());
    EXPECT_GT(one->charged(), snapshotOnly + (1 << 20));  // the old generation is its own now
    EXPECT_LE(tree.answerMemory().used(), kLimit);

    auto two = stalled();
    rewriteAll(tree, kRecords, 2);
    EXPECT_TRUE(one->closed());  // two generations behind
    EXPECT_FALSE(two->closed());
    EXPECT_LE(tree.answerMemory().used(), kLimit);
    EXPECT_EQ(one->charged(), 0u);
    std::string rest;
    EXPECT_FALSE(one->next(rest, AnswerStream::kPartSize));

    // Two pinned generations do not fit: the second reader to be charged is closed.
    auto three = stalled();
    rewriteAll(tree, kRecords, 3);
    EXPECT_TRUE(two->closed());
    EXPECT_FALSE(three->closed());
    auto four = stalled();
    auto five = stalled();
    rewriteAll(tree, kRecords, 4);
    EXPECT_TRUE(three->closed());
    EXPECT_NE(four->closed(), five->closed());
    EXPECT_LE(tree.answerMemory().used(), kLimit);

    // One that is paid for sends the snapshot it began with, and gives its memory back.
    auto& survivor = four->closed() ? five : four;
    std::string body;
    while (survivor->next(body, AnswerStream::kPartSize)) {
    }
    EXPECT_NE(body.find(R"("Coins":4999003,)"), std::string::npos);
    EXPECT_EQ(body.find(R"("Coins":4999004,)"), std::string::npos);
    EXPECT_TRUE(body.ends_with("}}"));
    one.reset(), two.reset(), three.reset(), four.reset(), five.reset();
    EXPECT_EQ(tree.answerMemory().used(), 0u);
}

// A write below a large document costs what it writes: the document is split once into one
// document per member, and later writes touch their member only.
TEST(LargeAnswerTest, WritesBelowALargeDocumentTouchOnlyTheirMember) {
    Store store(":memory:", 64 * 1024);
    store.put("/doc.json", R"({"first":0,"list":[1,2]})");
    const std::string big = "\"" + std::string(20000, 'b') + "\"";
    store.put("/doc/m0.json", big);  // small document: edited in place
    EXPECT_EQ(store.tree().documentCount(), 1u);
    store.put("/doc/m1.json", big);  // now large: split
    EXPECT_EQ(store.tree().documentCount(), 4u);
    const KeyPath next{{"doc", "m2"}};
    const WritePlan plan = store.tree().plan(next, big);
    ASSERT_EQ(plan.changes.size(), 1u);
    EXPECT_EQ(plan.changes[0].value.size(), big.size());
    store.put("/doc/m2.json", big);
    store.put("/doc/first.json", "1");
    store.put("/doc/list/x.json", "true");  // a non-object on the way becomes an object
    store.call(Method::Delete, "/doc/m0.json");
    EXPECT_EQ(nlohmann::json::parse(store.get("/doc.json")),
              nlohmann::json::parse(R"({"first":1,"list":{"x":true},"m1":)" + big + R"(,"m2":)" +
                                    big + "}"));
    EXPECT_EQ(store.get("/doc/list.json"), R"({"x":true})");
}

class DatabaseCheckTest : public ::testing::Test {
  protected:
    std::string db() const { return (dir_.path() / "store.db").string(); }

    // Stores rows as they are, past the store's checks.
    void storeRaw(const std::vector<std::pair<std::string, std::string>>& rows) {
        { ASSERT_TRUE(SqliteStorage::open({db(), false})); }
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(db().c_str(), &raw), SQLITE_OK);
        for (const auto& [key, value] : rows) {
            sqlite3_stmt* insert = nullptr;
            sqlite3_prepare_v2(raw, "INSERT INTO documents VALUES(?1, ?2)", -1, &insert, nullptr);
            sqlite3_bind_text(insert, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, value.data(), static_cast<int>(value.size()),
                              SQLITE_STATIC);
            EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
            sqlite3_finalize(insert);
        }
        sqlite3_close(raw);
    }

    std::string loadError() {
        auto storage = SqliteStorage::open({db(), false});
        if (!storage) {
            return storage.error();
        }
        auto loaded = (*storage)->loadAll([](std::string, std::string) {});
        return loaded ? "" : loaded.error();
    }

    kl::testing::ScratchDirectory dir_{"kl_store_check"};
};

TEST_F(DatabaseCheckTest, ADamagedRowIsNamedAndRefused) {
    const std::string sep(1, kKeySeparator);
    struct Row {
        const char* what;
        std::vector<std::pair<std::string, std::string>> rows;
        std::string named;
    };
    const Row rows[] = {
        {"cut value", {{"users" + sep + "alice", R"({"Coins":)"}}, "/users/alice"},
        {"not compact", {{"users" + sep + "bob", R"({ "Coins":1})"}}, "/users/bob"},
        {"duplicate member", {{"a", R"({"x":1,"x":2})"}}, "/a"},
        {"document with children", {{"a", "1"}, {"a" + sep + "b", "2"}}, "/a"},
        {"empty name", {{"a" + sep, "1"}}, "a/"},
        {"control character", {{"a\x02", "1"}}, "control character"},
    };
    for (const Row& row : rows) {
        std::filesystem::remove(db());
        storeRaw(row.rows);
        const std::string error = loadError();
        EXPECT_NE(error.find("is damaged"), std::string::npos) << row.what << ": " << error;
        EXPECT_NE(error.find(row.named), std::string::npos) << row.what << ": " << error;
    }
    std::filesystem::remove(db());
    storeRaw({{"users" + sep + "alice", R"({"Coins":1})"}, {"users" + sep + "b", "[]"}});
    EXPECT_EQ(loadError(), "");
}

TEST_F(DatabaseCheckTest, AnEmptyFileIsRefusedAndALinkIsFollowed) {
    { std::ofstream created(db()); }
    const auto empty = SqliteStorage::open({db(), false});
    ASSERT_FALSE(empty);
    EXPECT_NE(empty.error().find("exists but is empty"), std::string::npos) << empty.error();
    std::filesystem::remove(db());

    // The link is followed, also to a file yet to be made: the log and the lock file go next
    // to the file itself.
    const auto link = dir_.path() / "link.db";
    std::filesystem::create_symlink(db(), link);
    {
        Store store(link.string());
        store.put("/a.json", "1");
    }
    EXPECT_TRUE(std::filesystem::file_size(db()) > 0);
    EXPECT_FALSE(std::filesystem::exists(link.string() + ".lock"));
    {
        Store store(db());
        EXPECT_EQ(store.get("/a.json"), "1");
    }
    const auto nowhere = dir_.path() / "nowhere.db";
    std::filesystem::create_symlink(dir_.path() / "missing" / "store.db", nowhere);
    const auto dangling = SqliteStorage::open({nowhere.string(), false});
    ASSERT_FALSE(dangling);
    EXPECT_NE(dangling.error().find("whose folder does not exist"), std::string::npos)
        << dangling.error();
}

}  // namespace
}  // namespace kl::store
