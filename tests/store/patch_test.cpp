// PATCH through the handler: the listed children replaced in one commit, conditions, refusals.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/entity_tag.h"
#include "tests/store/store_fixture.h"

namespace kl::store {
namespace {

// Where the value lives decides how a patch is planned: inside one stored document, as keys
// of their own, or as a document that holds the patched path deeper inside.
TEST(PatchTest, ReplacesAndDeletesTheListedChildrenWhereverTheyAreStored) {
    // The puts run in order before the patch. `read` may differ from `target`: for a value held
    // inside a larger document, reading that document shows its other members were left alone.
    struct Case {
        const char* layout;
        std::vector<std::pair<const char*, const char*>> puts;
        const char* target;
        const char* patch;
        const char* read;
        const char* expected;
    };
    // Results are compared as text, so member order counts. In one document, `a` keeps its place
    // and the new `c` goes last, after `keep`; children under keys of their own come back in key
    // order, `a`, `c`, `keep`.
    const std::vector<Case> cases = {
        {"one document",
         {{"/u.json", R"({"a":1,"b":2,"keep":0})"}},
         "/u.json",
         R"({"a":5,"b":null,"c":{"d":1}})",
         "/u.json",
         R"({"a":5,"keep":0,"c":{"d":1}})"},
        {"keys of their own",
         {{"/u/a.json", "1"}, {"/u/b.json", "2"}, {"/u/keep.json", "0"}},
         "/u.json",
         R"({"a":5,"b":null,"c":{"d":1}})",
         "/u.json",
         R"({"a":5,"c":{"d":1},"keep":0})"},
        {"inside a document above",
         {{"/x.json", R"({"u":{"a":1,"keep":0},"v":2})"}},
         "/x/u.json",
         R"({"a":{"e":[]},"b":3})",
         "/x.json",
         R"({"u":{"a":{"e":[]},"keep":0,"b":3},"v":2})"},
        {"nothing there yet", {}, "/u.json", R"({"a":1,"b":null})", "/u.json", R"({"a":1})"},
        {"the root",
         {{"/keep.json", "0"}},
         "/.json",
         R"({"a":1})",
         "/.json",
         R"({"a":1,"keep":0})"},
        {"nothing listed", {{"/u.json", "1"}}, "/u.json", "{}", "/u.json", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        Store store;
        for (const auto& [target, body] : c.puts) {
            store.put(target, body);
        }
        // Observed only after the puts, so the count covers the patch alone. It adds up write
        // jobs, so 1 means the whole patch travelled as one job, even with three children listed
        // or none.
        int commits = 0;
        store.committer().observeCommits(
            [&](const std::vector<const WriteJob*>& writes) { commits += int(writes.size()); });
        const Response patched = store.call(Method::Patch, c.target, c.patch);
        ASSERT_EQ(patched.status, 200u) << patched.text();
        // The answer echoes the patch as sent, nulls included, while the tag checked below is that
        // of the whole value now at the target.
        EXPECT_EQ(patched.text(), c.patch);
        EXPECT_EQ(commits, 1);
        EXPECT_EQ(store.get(c.read), c.expected);
        EXPECT_EQ(patched.etag, store.call(Method::Get, c.target).etag);
    }
}

TEST(PatchTest, IsConditionalLikePut) {
    Store store;
    const std::string tag = store.call(Method::Put, "/p.json", R"({"owner":"a","n":1})").etag;
    // The tag of a different text, so it cannot match the stored object.
    const std::string other = entityTagOfText("1");
    const Request stale{Method::Patch, "/p.json", R"({"n":2})", {}, other, {}};
    const Response refused = store.call(stale);
    EXPECT_EQ(refused.status, 412u);
    // A refusal carries the current value and its tag, enough to try again without another read.
    EXPECT_EQ(refused.text(), R"({"owner":"a","n":1})");
    EXPECT_EQ(refused.etag, tag);
    EXPECT_EQ(store.call({Method::Patch, "/p.json", R"({"n":2})", {}, {}, "*"}).status, 412u);
    // The tag from the first put still matches only because both refused patches wrote nothing.
    EXPECT_EQ(store.call({Method::Patch, "/p.json", R"({"n":2})", {}, tag, {}}).status, 200u);
    EXPECT_EQ(store.get("/p.json"), R"({"owner":"a","n":2})");
}

TEST(PatchTest, RefusesABodyThatIsNoObjectOfKeyNames) {
    Store store;
    store.put("/p.json", "1");
    // `null` deletes when it is a child's value but is refused as the whole body. The last key
    // holds its control character as a JSON escape, so it shows only once the key is unescaped.
    for (const char* body : {"", "[1]", "1", "null", "\"a\"", "{\"a\":", R"({"a/b":1})",
                             R"({"":1})", "{\"a\\u0001\":1}"}) {
        SCOPED_TRACE(body);
        EXPECT_EQ(store.call(Method::Patch, "/p.json", body).status, 400u);
    }
    EXPECT_EQ(store.get("/p.json"), "1");
    // These 2008 bytes are a well-formed object with a good key, so the refusal is about size
    // alone.
    EXPECT_EQ(
        store.call(Method::Patch, "/p.json", "{\"a\":\"" + std::string(2000, 'x') + "\"}").status,
        413u);
}

}  // namespace
}  // namespace kl::store
