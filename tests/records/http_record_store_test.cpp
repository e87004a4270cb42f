/*
 * Drives HttpRecordStore against a fake client and a virtual clock, so the order of answers and
 * the passing of time are in the test's hands. A test calls the store, looks at the requests in
 * `http.sent`, answers them by index, and drains the queue to let the store react. The cases cover
 * addresses, the waiting of writes behind each other, the outcomes of reads, sending again after a
 * back-off, the owner key and refusals. A drain must follow each answer, because nothing is
 * delivered before it.
 */
#include "records/http_record_store.h"

#include <gtest/gtest.h>

#include "tests/support/named_case.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/record_json.h"
#include "records/write_lanes.h"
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
    // Answers the request at `index` in sending order; at() throws if that many were not sent. A
    // request made without a callback is passed over. The queued job holds its own copies, because
    // delivering an answer can send a further request and so move the elements of `sent`.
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

// The leading true means that an answer arrived, whatever its code: a 500 built here is still an
// answer, unlike transportFailure().
HttpResponse status(int code, std::string body) {
    return {true, code, std::move(body), {}};
}
HttpResponse transportFailure() {
    return {false, 0, {}, "connection refused"};
}

constexpr const char* kBase = "http://127.0.0.1:8787/users/";

// Shared by the tests of one store. The store is declared last because it is given the client, the
// queue and the clock; it is therefore also destroyed before them.
class HttpStore : public ::testing::Test {
  protected:
    SessionState session;

    // Reads bob's User, answers with `response`, and tells what the callbacks saw.
    struct Outcome {
        // A read is expected to fill one of the two; both are kept so that a test can also see
        // that the other callback stayed silent.
        std::optional<User> record;
        std::optional<ReadResult> noRecord;
    };
    Outcome readUserAnswered(HttpResponse response) {
        Outcome outcome;
        store.readUser(
            kBase, "bob", [&](User u) { outcome.record = u; },
            [&](ReadResult r) { outcome.noRecord = r; });
        // Answers the newest request, which is the read just made, since reads are sent at once.
        // Requests left over from earlier in the test do not disturb it.
        http.answer(http.sent.size() - 1, std::move(response));
        queue.drain(0.0);
        return outcome;
    }

    // Runs what is due `seconds` from now on the store's clock.
    void advance(double seconds) {
        // The clock moves first, so that the drain sees the new time and runs the delayed jobs
        // that have come due. advance(0.0) delivers answers without letting time pass; tests use
        // it so that a back-off starts at a known moment.
        clock.advance(seconds);
        queue.drain(clock.now());
    }

    MainQueue queue;
    VirtualClock clock;
    FakeHttpClient http{queue};
    HttpRecordStore store{http, queue, clock};
};

// Three different addresses, so none waits for another and all go without an answer. The dot in a
// name is escaped too, as %2E, which keeps it apart from the .json ending.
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

// The two values of isMyTurn give different bodies, which is how the tests below tell an older
// write from a newer one.
GameUser turnRecord(bool isMyTurn) {
    GameUser g{};
    g.Username = "bob";
    g.isMyTurn = isMyTurn;
    return g;
}

// Puts method and address into one string, so a single comparison checks what was sent and in
// which order.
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

    // The read and the write to the other address are answered first. Neither may release the
    // write to bob's game, which waits for the delete at index 0 alone.
    http.answer(2, status(200, "null"));
    http.answer(1, status(200, "null"));
    queue.drain(0.0);
    EXPECT_EQ(http.sent.size(), 3u) << "the write still waits for the delete";

    http.answer(0, status(200, "null"));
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
    // The first write is in flight, so this delete takes the place of the write waiting behind it
    // and is itself replaced by the next write. Four calls end as two requests.
    store.remove(kGames, "bob");
    store.write(kGames, "bob", turnRecord(false));
    ASSERT_EQ(http.sent.size(), 1u);

    http.answer(0, status(200, "null"));
    queue.drain(0.0);
    ASSERT_EQ(http.sent.size(), 2u);
    EXPECT_EQ(http.sent[1].request.method, HttpMethod::Put);
    EXPECT_EQ(http.sent[1].request.body, toJson(turnRecord(false)));

    // The write at index 1 has no answer yet, so the delete waits for it, just as a write would
    // wait for a delete.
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
        // Uses the same client and queue as the fixture's store but ends with the block, while its
        // first write is in flight and its second waits. The late answer must then neither reach
        // into the destroyed store nor send the second write.
        HttpRecordStore shortLived(http, queue, clock);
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

// WithParamInterface adds the parameter to the existing fixture. TestWithParam would bring in
// ::testing::Test a second time, beside the one HttpStore already has.
class HttpStoreNoRecord : public HttpStore, public ::testing::WithParamInterface<NoRecordCase> {};

TEST_P(HttpStoreNoRecord, NeverCallsSuccess) {
    Outcome outcome = readUserAnswered(GetParam().response);
    EXPECT_FALSE(outcome.record.has_value());
    EXPECT_EQ(outcome.noRecord, GetParam().expected);
}

// Missing means that the store answered 200 and holds nothing, as null or an empty body. The rest
// is Failed, the 404 included, and so is a 200 whose body cannot be read as a record, such as
// Coins given as a string. A caller can thus tell an absent record from an unknown one.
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

// The failure callback is left out, so the failed read has to end quietly without calling an empty
// function.
TEST_F(HttpStore, ReadWithoutFailureCallbackIsFine) {
    bool called = false;
    store.readGameUser(kBase, "bob", [&](GameUser) { called = true; });
    http.answer(0, transportFailure());
    queue.drain(0.0);
    EXPECT_FALSE(called);
}

// With an empty name the address would come out as users/.json, which is the whole tree that
// readTree asks for; a write or delete there would hit all records. The read still reports Failed,
// but through the queue, so its callback does not run inside the call.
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

// The tree's text is passed on unparsed, so the "null" of an empty tree counts as a success here,
// while a read of a single record makes Missing of it. Only the 503 is a failure.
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
        HttpRecordStore shortLived(http, queue, clock);
        shortLived.readUser(kBase, "bob", [&](User) { called = true; });
    }
    http.answer(0, status(200, R"({"Username":"bob"})"));
    queue.drain(0.0);
    EXPECT_TRUE(called);
}

// Writes the store did not take.

HttpResponse timedOut() {
    return {false, 0, {}, "Timeout was reached"};
}

struct AnswerCase {
    const char* name;
    HttpResponse response;
    bool sentAgain;
};

class HttpStoreWriteAnswer : public HttpStore, public ::testing::WithParamInterface<AnswerCase> {};

// The answer is handled first, with no time passing, and must not cause a request by itself. Two
// seconds then outlast the first wait, which is at most about 0.32 s, so a write that is due to go
// again has gone by then.
TEST_P(HttpStoreWriteAnswer, IsSentAgainOnlyWhenTheStoreDidNotTakeIt) {
    store.write(kGames, "bob", turnRecord(true));
    http.answer(0, GetParam().response);
    advance(0.0);
    EXPECT_EQ(http.sent.size(), 1u) << "nothing goes before the back-off";
    advance(2.0);
    ASSERT_EQ(http.sent.size(), GetParam().sentAgain ? 2u : 1u);
    if (GetParam().sentAgain) {
        EXPECT_EQ(http.sent[1].request.url, http.sent[0].request.url);
        EXPECT_EQ(http.sent[1].request.body, toJson(turnRecord(true)));
    }
}

// Sent again: no answer at all, the 5xx codes, and 408 and 429, which speak of the moment and not
// of the record.
INSTANTIATE_TEST_SUITE_P(
    Answers, HttpStoreWriteAnswer,
    ::testing::Values(AnswerCase{"ok", status(200, "null"), false},
                      AnswerCase{"no_content", status(204, ""), false},
                      AnswerCase{"refused", transportFailure(), true},
                      AnswerCase{"timed_out", timedOut(), true},
                      AnswerCase{"server_error", status(500, "{}"), true},
                      AnswerCase{"busy", status(503, "{}"), true},
                      AnswerCase{"request_timeout", status(408, ""), true},
                      AnswerCase{"too_many_requests", status(429, ""), true},
                      // The store's final word: sending the same again changes nothing.
                      AnswerCase{"bad_request", status(400, "{}"), false},
                      AnswerCase{"unauthorised", status(401, "{}"), false},
                      AnswerCase{"too_large", status(413, "{}"), false}),
    [](const auto& info) { return info.param.name; });

// The bounds lie about a quarter to either side of 0.25, 0.5, 1 and 2 seconds, with 2 as a ceiling
// that the jitter may not pass either. The row with 1000 failures makes sure that the doubling
// does not run out of range. `unit` is the random part, from 0 up to just below 1.
TEST(RetryDelay, StartsNearAQuarterSecondAndDoublesUpToTwo) {
    struct Row {
        int failures;
        double low, high;
    };
    for (Row row : {Row{1, 0.18, 0.32}, Row{2, 0.37, 0.63}, Row{3, 0.74, 1.26}, Row{4, 1.49, 2.0},
                    Row{9, 1.49, 2.0}, Row{1000, 1.49, 2.0}}) {
        for (double unit : {0.0, 0.5, 0.999}) {
            const double delay = retryDelay(row.failures, unit);
            EXPECT_GE(delay, row.low) << row.failures << " failures, unit " << unit;
            EXPECT_LE(delay, row.high) << row.failures << " failures, unit " << unit;
        }
    }
    EXPECT_LT(retryDelay(1, 0.0), retryDelay(1, 0.999)) << "the jitter spreads devices";
}

// Refused, 500, time-out, then taken: the same record goes four times, each after a
// longer wait, and then the lane is quiet.
TEST_F(HttpStore, AWriteIsSentAgainWithGrowingWaitsUntilTheStoreTakesIt) {
    store.write(kGames, "bob", turnRecord(true));
    const std::vector<HttpResponse> answers = {transportFailure(), status(500, "{}"), timedOut()};
    // The bounds of each wait, jitter included.
    const std::vector<double> earliest = {0.18, 0.37, 0.74};
    const std::vector<double> latest = {0.32, 0.63, 1.26};
    for (std::size_t i = 0; i < answers.size(); ++i) {
        // Request i is the newest one, and its answer has to be delivered before the clock moves,
        // or the wait would be counted from a later moment.
        http.answer(i, answers[i]);
        advance(0.0);
        // In the first round this stops at 0.17 s, just before the earliest moment; the step after
        // it ends at 0.33 s, just past the latest. The message says i + 2 because the first
        // sending is attempt 1.
        advance(earliest[i] - 0.01);
        ASSERT_EQ(http.sent.size(), i + 1) << "attempt " << i + 2 << " went too early";
        advance(latest[i] - earliest[i] + 0.02);
        ASSERT_EQ(http.sent.size(), i + 2) << "attempt " << i + 2 << " never went";
        EXPECT_EQ(http.sent.back().request.body, toJson(turnRecord(true)));
    }
    http.answer(3, status(200, "null"));
    // Far longer than the longest wait of 2 s, so a repeat that was still planned would show up
    // here.
    advance(10.0);
    EXPECT_EQ(http.sent.size(), 4u);
}

// A tick's write fails while the hand-over is made: only the hand-over goes again.
TEST_F(HttpStore, ANewerWriteReplacesTheOneWaitingToBeSentAgain) {
    store.write(kGames, "bob", turnRecord(true));
    http.answer(0, transportFailure());
    advance(0.0);
    store.write(kGames, "bob", turnRecord(true));
    store.write(kGames, "bob", turnRecord(false));
    EXPECT_EQ(http.sent.size(), 1u) << "the newer write waits out the back-off";
    // Longer than the first wait can be, 0.32 s, yet short of a fresh start of the count with a
    // longer one. The two newer writes have by now been reduced to the last.
    advance(0.4);
    ASSERT_EQ(http.sent.size(), 2u);
    EXPECT_EQ(http.sent[1].request.body, toJson(turnRecord(false)));
    http.answer(1, status(200, "null"));
    advance(10.0);
    EXPECT_EQ(http.sent.size(), 2u);
}

// The write in flight fails after newer ones were made: the newest goes, never the old.
TEST_F(HttpStore, AFailedWriteWithANewerOneBehindItSendsOnlyTheNewer) {
    store.write(kGames, "bob", turnRecord(true));
    store.write(kGames, "bob", turnRecord(false));
    // The 503 alone would have the old record sent again, but a newer one is waiting, and sending
    // the old one afterwards would put the turn back on.
    http.answer(0, status(503, "{}"));
    advance(0.0);
    advance(0.4);
    ASSERT_EQ(http.sent.size(), 2u);
    EXPECT_EQ(http.sent[1].request.body, toJson(turnRecord(false)));
    http.answer(1, status(200, "null"));
    advance(10.0);
    EXPECT_EQ(http.sent.size(), 2u);
}

// Leaving a match: the delete made after a failed write is what the store gets.
TEST_F(HttpStore, ADeleteAfterAFailedWriteIsWhatGoesAgain) {
    store.write(kGames, "bob", turnRecord(true));
    http.answer(0, transportFailure());
    advance(0.0);
    store.remove(kGames, "bob");
    advance(0.4);
    ASSERT_EQ(http.sent.size(), 2u);
    EXPECT_EQ(http.sent[1].request.method, HttpMethod::Delete);
    http.answer(1, transportFailure());
    advance(0.0);
    // The second wait can last up to 0.63 s, so the 0.4 s used above would not be enough to be
    // sure of the repeat.
    advance(0.7);
    ASSERT_EQ(http.sent.size(), 3u);
    EXPECT_EQ(http.sent[2].request.method, HttpMethod::Delete);
    http.answer(2, status(200, "null"));
    advance(10.0);
    EXPECT_EQ(http.sent.size(), 3u) << "the write never comes back";
}

// One address waiting out a back-off holds up neither other addresses nor reads.
TEST_F(HttpStore, AnAddressWaitingToSendAgainHoldsUpNothingElse) {
    store.write(kGames, "bob", turnRecord(true));
    http.answer(0, transportFailure());
    advance(0.0);
    // A first write to amy's address has nothing before it and goes at once. The read of bob's
    // address goes too, since only writes and deletes wait there.
    store.write(kGames, "amy", turnRecord(true));
    store.readGameUser(kGames, "bob", [](GameUser) {});
    EXPECT_EQ(urls(http.sent), (std::vector<std::string>{
                                   "PUT http://127.0.0.1:8787/games1/bob.json",
                                   "PUT http://127.0.0.1:8787/games1/amy.json",
                                   "GET http://127.0.0.1:8787/games1/bob.json",
                               }));
}

TEST_F(HttpStore, TheBackOffStartsOverOnceTheStoreTakesAWrite) {
    store.write(kGames, "bob", turnRecord(true));
    for (int i = 0; i < 5; ++i) {  // the waits grow to 2 s
        http.answer(http.sent.size() - 1, transportFailure());
        advance(0.0);
        advance(2.0);
    }
    ASSERT_EQ(http.sent.size(), 6u);
    http.answer(5, status(200, "null"));
    advance(0.0);
    store.write(kGames, "bob", turnRecord(false));
    ASSERT_EQ(http.sent.size(), 7u) << "sent at once";
    http.answer(6, transportFailure());
    advance(0.0);
    // Enough for a first wait but not for a later one: had the five failures still counted, the
    // wait would be at least 1.49 s and the eighth request would not be there yet.
    advance(0.32);
    EXPECT_EQ(http.sent.size(), 8u) << "the first wait is short again";
}

// The copy of another device's record handed over at the end of a turn.
TEST_F(HttpStore, AWriteMeantOnceIsNotSentAgainButANewerOneBehindItIs) {
    // The failed write is given up, and the ten seconds show that no repeat was planned. It also
    // leaves the address free, as the next write goes out at once.
    store.writeOnce(kGames, "bob", turnRecord(true));
    http.answer(0, transportFailure());
    advance(0.0);
    advance(10.0);
    ASSERT_EQ(http.sent.size(), 1u);

    store.writeOnce(kGames, "bob", turnRecord(true));
    // Waits behind the second writeOnce. When that one fails it is dropped, but this write is
    // still owed to the store and goes as request 2.
    store.write(kGames, "bob", turnRecord(false));
    http.answer(1, transportFailure());
    advance(0.0);
    advance(0.4);
    ASSERT_EQ(http.sent.size(), 3u);
    EXPECT_EQ(http.sent[2].request.body, toJson(turnRecord(false)));
}

// Here the answer has already come, and what outlives the store is the planned repeat in the
// queue. It must find the store gone and do nothing.
TEST_F(HttpStore, AWriteWaitingToBeSentAgainWhenTheStoreIsGoneIsDropped) {
    {
        HttpRecordStore shortLived(http, queue, clock);
        shortLived.write(kGames, "bob", turnRecord(true));
        http.answer(0, transportFailure());
        advance(0.0);
    }
    advance(10.0);
    EXPECT_EQ(http.sent.size(), 1u);
}

}  // namespace

namespace {

// Gives no value when the header is absent, which differs from a header with an empty value.
std::optional<std::string> ownerKeyOf(const HttpRequest& request) {
    for (const HttpHeader& header : request.headers) {
        if (header.name == "X-Owner-Key") {
            return header.value;
        }
    }
    return std::nullopt;
}

}  // namespace

// The key goes with every kind of request for the owner's own records at its store, and
// with nothing else: not another player's record, not the same name at another store.
TEST_F(HttpStore, ThePresentedOwnerKeyGoesOnlyWithTheOwnersRecordsAtItsStore) {
    const std::string key(64, 'a');
    // The key is presented with the users/ address but is expected with games1/ and games2/ as
    // well. What counts as the same store is the host and port, so the other port below gets no
    // key.
    store.presentOwnerKey(kBase, "ann", key);
    // Holds the watch for the rest of the test, so that it does not end as soon as its case has
    // run.
    std::vector<RecordWatch> watches;
    session.username = "ann";
    struct Case {
        const char* what;
        std::function<void()> make;
        bool carriesKey;
    };
    const Case cases[] = {
        {"account write", [&] { store.write(kBase, "ann", ownAccountRecord(session)); }, true},
        {"match write", [&] { store.write(kGames, "ann", ownMatchRecord(session)); }, true},
        {"delete", [&] { store.remove("http://127.0.0.1:8787/games2/", "ann"); }, true},
        {"read", [&] { store.readUser(kBase, "ann", {}); }, true},
        {"match read", [&] { store.readGameUser(kGames, "ann", {}); }, true},
        {"tagged read", [&] { store.readUserTagged(kBase, "ann", {}); }, true},
        {"conditional write",
         [&] {
             // The account write to this address was never answered, yet this request is expected
             // at once: a conditional write does not queue behind a plain one.
             store.writeIf(kBase, "ann", ownAccountRecord(session), WriteCondition::nothingStored(),
                           {});
         },
         true},
        {"watch", [&] { watches.push_back(store.watch(kBase, "ann", {})); }, true},
        {"another's account", [&] { store.readUser(kBase, "bob", {}); }, false},
        {"another's match record", [&] { store.writeOnce(kGames, "bob", turnRecord(true)); },
         false},
        {"the same name at another store",
         [&] { store.readUser("http://127.0.0.1:9999/users/", "ann", {}); }, false},
        {"a tree read", [&] { store.readTree(kBase, {}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case must add exactly one request. For that reason the plain writes and the delete
        // all use different addresses; a second one to the same address would wait, as nothing is
        // answered here.
        const std::size_t before = http.sent.size();
        c.make();
        ASSERT_EQ(http.sent.size(), before + 1);
        EXPECT_EQ(ownerKeyOf(http.sent.back().request),
                  c.carriesKey ? std::optional(key) : std::nullopt);
    }

    // An empty key takes the presented one back, so the owner's own read then goes without the
    // header.
    store.presentOwnerKey(kBase, "ann", "");
    store.readUser(kBase, "ann", {});
    EXPECT_EQ(ownerKeyOf(http.sent.back().request), std::nullopt) << "taken back";
}

// A refusal is the store's final word: the write is not sent again, the handler hears why,
// and a conditional write says Refused with the reason.
TEST_F(HttpStore, ARefusedWriteIsReportedOnceAndNotSentAgain) {
    std::vector<std::string> heard;
    // Hears of refused plain writes, with the full address, the status and the reason already
    // taken out of the JSON body, its escaped quotes resolved.
    store.onWriteRefused([&](const std::string& address, int code, const std::string& reason) {
        heard.push_back(address + " " + std::to_string(code) + " " + reason);
    });
    // writeOnce would not be repeated after a failure anyway; what this part adds is that the
    // handler is called, and called once.
    store.writeOnce(kGames, "bob", turnRecord(true));
    http.answer(0, status(403, R"({"error":"only the owner changes \"iLostNow\""})"));
    advance(0.0);
    advance(10.0);
    EXPECT_EQ(http.sent.size(), 1u);
    EXPECT_EQ(heard, std::vector<std::string>{"http://127.0.0.1:8787/games1/bob.json 403 only the "
                                              "owner changes \"iLostNow\""});

    std::optional<WriteAnswer> answer;
    store.writeIf(kBase, "bob", ownAccountRecord(session), WriteCondition::nothingStored(),
                  [&](WriteAnswer a) { answer = a; });
    // Index 1, because the refused write above was request 0. This refusal goes to the callback of
    // writeIf and must not reach the handler as well.
    http.answer(1, status(403, R"({"error":"only the owner creates this record"})"));
    advance(0.0);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->outcome, WriteAnswer::Outcome::Refused);
    EXPECT_EQ(answer->reason, "only the owner creates this record");
    EXPECT_EQ(heard.size(), 1u) << "a conditional write answers its own caller";
}

// The "error" text is used if it is a string, without its control characters, so the line break in
// "two\nlines" disappears. A body that is not JSON is taken as it stands. If neither gives a text,
// the status code stands in.
TEST(ErrorReason, TakesTheStoresReasonOrWhatItCanOfTheAnswer) {
    const std::string longText(400, 'x');
    // 299 letters and a two-byte letter make 301 bytes. A cut at 300 would keep half of the é,
    // which is not valid UTF-8, so the whole letter is left off and 299 remain.
    const std::string accents = std::string(299, 'x') + "\xC3\xA9";  // é across the cut
    struct Case {
        std::string body;
        std::string reason;
    } const cases[] = {
        {R"({"error":"index not defined"})", "index not defined"},
        {R"({"error":"two\nlines"})", "twolines"},
        {R"({"error":5})", "HTTP 403"},
        {"Forbidden", "Forbidden"},
        {"", "HTTP 403"},
        {longText, std::string(300, 'x')},
        {accents, std::string(299, 'x')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorReason(c.body, 403), c.reason) << c.body;
    }
}
