/*
 * Checks which requests HttpRecordStore sends and how it sorts the answers into a record, a
 * missing one or a failure. No network is involved: the fake client keeps each request with its
 * callback, and a test answers it by index. An answer is only posted to the queue, so callbacks
 * run when the test drains it, and what must not happen at once can be checked before that.
 */
#include "match/http_record_store.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lobby/shared_state.h"
#include "match/record_json.h"

namespace {

// Keeps each request; the test answers it through the queue, as a real client would.
class FakeHttpClient final : public HttpClient {
  public:
    explicit FakeHttpClient(MainQueue& queue) : queue_(queue) {}
    void request(HttpRequest request, HttpCallback done) override {
        sent.push_back({std::move(request), std::move(done)});
    }
    void answer(std::size_t index, HttpResponse response) {
        HttpCallback done = sent.at(index).done;
        // Writes and deletes come without a callback, so answering one of them posts nothing. The
        // callback is copied into the posted job, which then does not depend on `sent` staying as
        // it is.
        if (done) {
            queue_.post([done, response] { done(response); });
        }
    }
    struct Sent {
        HttpRequest request;
        HttpCallback done;
    };
    std::vector<Sent> sent;

  private:
    MainQueue& queue_;
};

// A server that replied, whatever the code. In `transportFailure` none did: the flag is false, the
// code 0 and the error text filled.
HttpResponse status(int code, std::string body) {
    return {true, code, std::move(body), {}};
}
HttpResponse transportFailure() {
    return {false, 0, {}, "connection refused"};
}

constexpr const char* kBase = "http://127.0.0.1:8787/users/";

class HttpStore : public ::testing::Test {
  protected:
    void SetUp() override { resetSharedState(); }

    // Reads bob's User, answers with `response`, and tells what the callbacks saw.
    struct Outcome {
        // Two optionals tell a callback that never ran from one that ran, and would show it if
        // both did.
        std::optional<User> record;
        std::optional<ReadResult> noRecord;
    };
    // Answers the newest request and drains before returning, since the callbacks write to the
    // local `outcome` by reference.
    Outcome readUserAnswered(HttpResponse response) {
        Outcome outcome;
        store.readUser(
            kBase, "bob", [&](User u) { outcome.record = u; },
            [&](ReadResult r) { outcome.noRecord = r; });
        http.answer(http.sent.size() - 1, std::move(response));
        queue.drain(0.0);
        return outcome;
    }

    // The order matters: members are built from top to bottom, and each of the next two takes
    // those above it by reference.
    MainQueue queue;
    FakeHttpClient http{queue};
    HttpRecordStore store{http, queue};
};

TEST_F(HttpStore, WriteAndDeleteSendOneRequestToTheEscapedAddressAndAwaitNothing) {
    Connecting::Username = "a b";
    store.write(kBase, "a b", User());
    store.write("http://127.0.0.1:8787/games1/", "a b", GameUser());
    store.remove(kBase, "a.b");
    ASSERT_EQ(http.sent.size(), 3u);
    EXPECT_EQ(http.sent[0].request.method, HttpMethod::Put);
    // The name is escaped before ".json" is added: the space becomes %20 and, in the delete below,
    // the dot of "a.b" becomes %2E, while the suffix keeps its own dot.
    EXPECT_EQ(http.sent[0].request.url, "http://127.0.0.1:8787/users/a%20b.json");
    // User() fills itself from the shared login state, so a second one made here gives the same
    // text as the one sent.
    EXPECT_EQ(http.sent[0].request.body, toJson(User()));
    EXPECT_EQ(http.sent[1].request.url, "http://127.0.0.1:8787/games1/a%20b.json");
    EXPECT_EQ(http.sent[1].request.body, toJson(GameUser()));
    EXPECT_EQ(http.sent[2].request.method, HttpMethod::Delete);
    EXPECT_EQ(http.sent[2].request.url, "http://127.0.0.1:8787/users/a%2Eb.json");
    for (const auto& s : http.sent) {
        EXPECT_FALSE(s.done);
    }
}

TEST_F(HttpStore, ReadOfAStoredRecordCallsOnlyTheSuccessCallback) {
    Connecting::Username = "bob";
    RegisterLogin::Coins = 300;
    // The body is made from the shared state, which is then cleared, so "bob" and 300 can only
    // come back through the answer.
    const std::string body = toJson(User());
    resetSharedState();
    Outcome outcome = readUserAnswered(status(200, body));
    EXPECT_EQ(http.sent[0].request.method, HttpMethod::Get);
    EXPECT_EQ(http.sent[0].request.url, "http://127.0.0.1:8787/users/bob.json");
    ASSERT_TRUE(outcome.record.has_value());
    EXPECT_EQ(outcome.record->Username, "bob");
    EXPECT_EQ(outcome.record->Coins, 300);
    EXPECT_FALSE(outcome.noRecord.has_value());
}

struct NoRecordCase {
    const char* name;
    HttpResponse response;
    ReadResult expected;
};

class HttpStoreNoRecord : public HttpStore, public ::testing::WithParamInterface<NoRecordCase> {};

TEST_P(HttpStoreNoRecord, NeverCallsSuccess) {
    Outcome outcome = readUserAnswered(GetParam().response);
    EXPECT_FALSE(outcome.record.has_value());
    // An optional that was never set equals no result, so this also fails when neither callback
    // ran.
    EXPECT_EQ(outcome.noRecord, GetParam().expected);
}

// Only a 200 with "null" or an empty body means that there is no such record. A 404 is a failure
// even with the body "null", and a field of the wrong type fails the whole read instead of giving
// a half-filled user.
INSTANTIATE_TEST_SUITE_P(
    Answers, HttpStoreNoRecord,
    ::testing::Values(NoRecordCase{"null", status(200, "null"), ReadResult::Missing},
                      NoRecordCase{"empty_body", status(200, ""), ReadResult::Missing},
                      NoRecordCase{"not_found", status(404, "null"), ReadResult::Failed},
                      NoRecordCase{"server_error", status(500, "{}"), ReadResult::Failed},
                      NoRecordCase{"transport", transportFailure(), ReadResult::Failed},
                      NoRecordCase{"mistyped", status(200, R"({"Coins":"5"})"), ReadResult::Failed},
                      NoRecordCase{"not_json", status(200, "<html>"), ReadResult::Failed}),
    [](const auto& info) { return info.param.name; });

TEST_F(HttpStore, ReadWithoutFailureCallbackIsFine) {
    bool called = false;
    store.readGameUser(kBase, "bob", [&](GameUser) { called = true; });
    http.answer(0, transportFailure());
    queue.drain(0.0);
    EXPECT_FALSE(called);
}

// An empty name would make the address "users/.json", which is that of the whole collection, so
// nothing may be sent. The read still reports its failure through the queue, never from inside the
// call.
TEST_F(HttpStore, EmptyNameSendsNothingAndTheReadFailsLater) {
    std::optional<ReadResult> noRecord;
    store.write(kBase, "", User());
    store.remove(kBase, "");
    store.readUser(
        kBase, "", [](User) { FAIL(); }, [&](ReadResult r) { noRecord = r; });
    EXPECT_TRUE(http.sent.empty());
    EXPECT_FALSE(noRecord.has_value());
    queue.drain(0.0);
    EXPECT_EQ(noRecord, ReadResult::Failed);
}

TEST_F(HttpStore, TreeReadHandsOverTheRawTextOrFails) {
    std::vector<std::string> trees;
    int failures = 0;
    for (int i = 0; i < 3; ++i) {
        store.readTree(
            kBase, [&](std::string t) { trees.push_back(std::move(t)); }, [&] { ++failures; });
    }
    EXPECT_EQ(http.sent[0].request.url, "http://127.0.0.1:8787/users/.json");
    http.answer(0, status(200, R"({"bob":{"Coins":1}})"));
    // For a tree "null" is handed on as text, where a single record would count as missing; only
    // the 503 is a failure.
    http.answer(1, status(200, "null"));
    http.answer(2, status(503, ""));
    queue.drain(0.0);
    EXPECT_EQ(trees, (std::vector<std::string>{R"({"bob":{"Coins":1}})", "null"}));
    EXPECT_EQ(failures, 1);
}

// The answer holds copies of the callbacks, not the store.
TEST_F(HttpStore, AnswerAfterTheStoreIsGoneStillArrives) {
    bool called = false;
    {
        HttpRecordStore shortLived(http, queue);
        shortLived.readUser(kBase, "bob", [&](User) { called = true; });
    }
    // No Coins in this body: a field may be absent, though not mistyped, and the read still
    // succeeds.
    http.answer(0, status(200, R"({"Username":"bob"})"));
    queue.drain(0.0);
    EXPECT_TRUE(called);
}

}  // namespace
