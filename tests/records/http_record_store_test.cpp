#include "records/http_record_store.h"

#include <gtest/gtest.h>

#include "tests/support/named_case.h"

#include <optional>
#include <string>
#include <vector>

#include "records/record_json.h"
#include "session/own_records.h"
#include "tests/records/record_printers.h"

using namespace kl;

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

HttpResponse status(int code, std::string body) {
    return {true, code, std::move(body), {}};
}
HttpResponse transportFailure() {
    return {false, 0, {}, "connection refused"};
}

constexpr const char* kBase = "http://127.0.0.1:8787/users/";

class HttpStore : public ::testing::Test {
  protected:
    SessionState session;

    // Reads bob's User, answers with `response`, and tells what the callbacks saw.
    struct Outcome {
        std::optional<User> record;
        std::optional<ReadResult> noRecord;
    };
    Outcome readUserAnswered(HttpResponse response) {
        Outcome outcome;
        store.readUser(
            kBase, "bob", [&](User u) { outcome.record = u; },
            [&](ReadResult r) { outcome.noRecord = r; });
        http.answer(http.sent.size() - 1, std::move(response));
        queue.drain(0.0);
        return outcome;
    }

    MainQueue queue;
    FakeHttpClient http{queue};
    HttpRecordStore store{http, queue};
};

TEST_F(HttpStore, WriteAndDeleteSendOneRequestToTheEscapedAddress) {
    session.username = "a b";
    store.write(kBase, "a b", ownAccountRecord(session));
    store.write("http://127.0.0.1:8787/games1/", "a b", ownMatchRecord(session));
    store.remove(kBase, "a.b");
    ASSERT_EQ(http.sent.size(), 3u);
    EXPECT_EQ(http.sent[0].request.method, HttpMethod::Put);
    EXPECT_EQ(http.sent[0].request.url, "http://127.0.0.1:8787/users/a%20b.json");
    EXPECT_EQ(http.sent[0].request.body, toJson(ownAccountRecord(session)));
    EXPECT_EQ(http.sent[1].request.url, "http://127.0.0.1:8787/games1/a%20b.json");
    EXPECT_EQ(http.sent[1].request.body, toJson(ownMatchRecord(session)));
    EXPECT_EQ(http.sent[2].request.method, HttpMethod::Delete);
    EXPECT_EQ(http.sent[2].request.url, "http://127.0.0.1:8787/users/a%2Eb.json");
}

constexpr const char* kGames = "http://127.0.0.1:8787/games1/";

GameUser turnRecord(bool isMyTurn) {
    GameUser g{};
    g.Username = "bob";
    g.isMyTurn = isMyTurn;
    return g;
}

std::vector<std::string> urls(const std::vector<FakeHttpClient::Sent>& sent) {
    std::vector<std::string> out;
    for (const auto& s : sent) {
        out.push_back((s.request.method == HttpMethod::Get   ? "GET "
                       : s.request.method == HttpMethod::Put ? "PUT "
                                                             : "DELETE ") +
                      s.request.url);
    }
    return out;
}

// The answers come back in another order than the requests went out, as they may over
// several connections.
TEST_F(HttpStore, AWriteOrDeleteOfAnAddressWaitsForTheOneBeforeItOthersGoAtOnce) {
    const std::string bobGame = "http://127.0.0.1:8787/games1/bob.json";
    store.remove(kGames, "bob");  // match creation: delete, then write
    store.write(kGames, "bob", turnRecord(true));
    store.write(kBase, "bob", ownAccountRecord(session));
    store.readGameUser(kGames, "bob", [](GameUser) {});
    EXPECT_EQ(urls(http.sent), (std::vector<std::string>{
                                   "DELETE " + bobGame,
                                   "PUT http://127.0.0.1:8787/users/bob.json",
                                   "GET " + bobGame,
                               }));

    http.answer(2, status(200, "null"));
    http.answer(1, status(200, "null"));
    queue.drain(0.0);
    EXPECT_EQ(http.sent.size(), 3u) << "the write still waits for the delete";

    http.answer(0, transportFailure());  // a failed one lets the next go all the same
    queue.drain(0.0);
    ASSERT_EQ(http.sent.size(), 4u);
    EXPECT_EQ(urls(http.sent)[3], "PUT " + bobGame);
    EXPECT_EQ(http.sent[3].request.body, toJson(turnRecord(true)));

    http.answer(3, status(200, "null"));
    queue.drain(0.0);
    store.write(kGames, "bob", turnRecord(false));
    ASSERT_EQ(http.sent.size(), 5u) << "nothing in flight for the address: sent at once";
}

// A tick's write with the turn still on, then the turn's end: the end is what the store
// keeps, and of the writes waiting meanwhile only the latest goes out.
TEST_F(HttpStore, OnlyTheLatestOfTheWaitingWritesGoesOut) {
    store.write(kGames, "bob", turnRecord(true));
    store.write(kGames, "bob", turnRecord(true));
    store.remove(kGames, "bob");
    store.write(kGames, "bob", turnRecord(false));
    ASSERT_EQ(http.sent.size(), 1u);

    http.answer(0, status(200, "null"));
    queue.drain(0.0);
    ASSERT_EQ(http.sent.size(), 2u);
    EXPECT_EQ(http.sent[1].request.method, HttpMethod::Put);
    EXPECT_EQ(http.sent[1].request.body, toJson(turnRecord(false)));

    store.remove(kGames, "bob");
    http.answer(1, status(200, "null"));
    queue.drain(0.0);
    ASSERT_EQ(http.sent.size(), 3u);
    EXPECT_EQ(http.sent[2].request.method, HttpMethod::Delete);
    http.answer(2, status(200, "null"));
    queue.drain(0.0);
    EXPECT_EQ(http.sent.size(), 3u);
}

TEST_F(HttpStore, WritesStillWaitingWhenTheStoreIsGoneAreDropped) {
    {
        HttpRecordStore shortLived(http, queue);
        shortLived.write(kGames, "bob", turnRecord(true));
        shortLived.write(kGames, "bob", turnRecord(false));
    }
    http.answer(0, status(200, "null"));
    queue.drain(0.0);
    EXPECT_EQ(http.sent.size(), 1u);
}

TEST_F(HttpStore, ReadOfAStoredRecordCallsOnlyTheSuccessCallback) {
    session.username = "bob";
    session.coins = 300;
    const std::string body = toJson(ownAccountRecord(session));
    Outcome outcome = readUserAnswered(status(200, body));
    EXPECT_EQ(http.sent[0].request.method, HttpMethod::Get);
    EXPECT_EQ(http.sent[0].request.url, "http://127.0.0.1:8787/users/bob.json");
    ASSERT_TRUE(outcome.record.has_value());
    EXPECT_EQ(outcome.record->Username, "bob");
    EXPECT_EQ(outcome.record->Coins, 300);
    EXPECT_FALSE(outcome.noRecord.has_value());
}

using test_support::PrintTo;

struct NoRecordCase {
    const char* name;
    HttpResponse response;
    ReadResult expected;
};

class HttpStoreNoRecord : public HttpStore, public ::testing::WithParamInterface<NoRecordCase> {};

TEST_P(HttpStoreNoRecord, NeverCallsSuccess) {
    Outcome outcome = readUserAnswered(GetParam().response);
    EXPECT_FALSE(outcome.record.has_value());
    EXPECT_EQ(outcome.noRecord, GetParam().expected);
}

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

TEST_F(HttpStore, EmptyNameSendsNothingAndTheReadFailsLater) {
    std::optional<ReadResult> noRecord;
    store.write(kBase, "", ownAccountRecord(session));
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
    http.answer(0, status(200, R"({"Username":"bob"})"));
    queue.drain(0.0);
    EXPECT_TRUE(called);
}

}  // namespace
