// Tagged reads, conditional writes and queries: what the HTTP store sends and makes of each
// answer, and the in-process store answering them as the real one does.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/clock.h"
#include "records/http_record_store.h"
#include "records/in_process_record_store.h"
#include "records/record_json.h"

using namespace kl;

namespace {

constexpr const char* kBase = "http://127.0.0.1:8787/users/";

// Answers a request with whatever `next` holds at the moment of the call. The answer goes through
// the queue, so a callback runs during drain() and not inside request(); a test must drain before
// it looks at a result.
class AnsweringHttp final : public HttpClient {
  public:
    explicit AnsweringHttp(MainQueue& queue) : queue_(queue) {}
    void request(HttpRequest request, HttpCallback done) override {
        sent.push_back(request);
        // `next` is copied here, so a test may change it for the following request while this
        // answer still waits in the queue.
        queue_.post([done, answer = next] { done(answer); });
    }
    HttpResponse next;
    std::vector<HttpRequest> sent;

  private:
    MainQueue& queue_;
};

User bob(int coins) {
    User u{};
    u.Username = "bob";
    u.Coins = coins;
    u.isLookingForGame = true;
    return u;
}

HttpResponse answer(int status, std::string body, std::string etag) {
    HttpResponse r{true, status, std::move(body), {}};
    r.etag = std::move(etag);
    return r;
}

// Each row makes the same write, on tag "t1", and differs only in the answer. A 412 has to yield
// both the new tag and the record that is stored now, so that a caller can decide again without
// another read.
TEST(HttpConditional, EachAnswerBecomesItsOutcome) {
    const struct {
        const char* what;
        HttpResponse response;
        WriteAnswer::Outcome outcome;
        std::string etag;
        // Empty where the answer brings no current record; the check of `current` is then skipped.
        std::optional<int> currentCoins;
    } rows[] = {
        {"written", answer(200, toJson(bob(5)), "\"t2\""), WriteAnswer::Outcome::Written, "\"t2\"",
         std::nullopt},
        {"conflict with the current value", answer(412, toJson(bob(9)), "\"t3\""),
         WriteAnswer::Outcome::Conflict, "\"t3\"", 9},
        {"another error", answer(500, "", ""), WriteAnswer::Outcome::Failed, "", std::nullopt},
        {"no answer", HttpResponse{false, 0, {}, "refused"}, WriteAnswer::Outcome::Failed, "",
         std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        MainQueue queue;
        AnsweringHttp http(queue);
        VirtualClock clock;
        HttpRecordStore store(http, queue, clock);
        http.next = row.response;
        std::optional<WriteAnswer> got;
        store.writeIf(kBase, "bob", bob(5), WriteCondition::matching("\"t1\""),
                      [&](WriteAnswer a) { got = a; });
        queue.drain(0.0);
        // Stops here if the callback never ran, since the lines below dereference `got`.
        ASSERT_TRUE(got);
        EXPECT_EQ(got->outcome, row.outcome);
        EXPECT_EQ(got->etag, row.etag);
        if (row.currentCoins) {
            EXPECT_EQ(got->current.result, ReadResult::Found);
            EXPECT_EQ(got->current.record.Coins, *row.currentCoins);
        }
        ASSERT_EQ(http.sent.size(), 1u);
        EXPECT_EQ(http.sent[0].method, HttpMethod::Put);
        EXPECT_EQ(http.sent[0].ifMatch, "\"t1\"");
        EXPECT_FALSE(http.sent[0].ifNoneMatchAny);
    }
}

// orderBy is given bare and gets its quotes from the store, while equalTo is already JSON, hence
// jsonQuote. The space and the & inside the value must be escaped: a raw & would end equalTo and
// start another parameter.
TEST(HttpConditional, QueriesAreEncodedAndARefusalIsKeptApartFromAFailure) {
    MainQueue queue;
    AnsweringHttp http(queue);
    VirtualClock clock;
    HttpRecordStore store(http, queue, clock);
    TreeQuery q;
    q.orderBy = "GameCode";
    q.equalTo = jsonQuote("a b&c");
    std::vector<QueryAnswer::Outcome> outcomes;
    // All three requests are made before the queue is drained, each with its own copy of the
    // answer, and the outcomes are expected in the order of the calls.
    for (const int status : {200, 400, 503}) {
        http.next = answer(status, "{}", "");
        store.queryTree(kBase, q, [&](QueryAnswer a) { outcomes.push_back(a.outcome); });
    }
    queue.drain(0.0);
    EXPECT_EQ(http.sent[0].url,
              "http://127.0.0.1:8787/users/.json?orderBy=%22GameCode%22&equalTo=%22a%20b%26c%22");
    EXPECT_EQ(outcomes, (std::vector<QueryAnswer::Outcome>{QueryAnswer::Outcome::Answered,
                                                           QueryAnswer::Outcome::Refused,
                                                           QueryAnswer::Outcome::Failed}));
}

// Wraps the callback calls of the in-process store as plain functions: each makes the call, drains
// the queue and returns what the callback left. If no callback came, the caller sees a
// default-built value.
class InProcessConditional : public ::testing::Test {
  protected:
    TaggedUser readTagged() {
        TaggedUser out;
        store.readUserTagged(kBase, "bob", [&](TaggedUser t) { out = t; });
        queue.drain(0.0);
        return out;
    }
    WriteAnswer writeOn(const User& u, WriteCondition c) {
        WriteAnswer out;
        store.writeIf(kBase, u.Username, u, std::move(c), [&](WriteAnswer a) { out = a; });
        queue.drain(0.0);
        return out;
    }
    std::string query(const TreeQuery& q) {
        // Stays in place for an outcome other than Answered, so a refused and a failed query look
        // alike here.
        std::string out = "<refused>";
        store.queryTree(kBase, q, [&](QueryAnswer a) {
            if (a.outcome == QueryAnswer::Outcome::Answered) {
                out = a.text;
            }
        });
        queue.drain(0.0);
        return out;
    }

    // The queue and the clock come before the store because members are built in this order and
    // the store is given both.
    MainQueue queue;
    VirtualClock clock;
    InProcessRecordStore store{queue, clock};
};

TEST_F(InProcessConditional, AWriteLandsOnlyOnTheTagItWasMadeOn) {
    EXPECT_EQ(writeOn(bob(1), WriteCondition::nothingStored()).outcome,
              WriteAnswer::Outcome::Written);
    EXPECT_EQ(writeOn(bob(2), WriteCondition::nothingStored()).outcome,
              WriteAnswer::Outcome::Conflict);
    // This tag belongs to the record with 1 coin. The write of 3 coins uses it up, so the write of
    // 4 coins on the same tag must conflict and show the 3.
    const TaggedUser first = readTagged();
    ASSERT_FALSE(first.etag.empty());
    EXPECT_EQ(writeOn(bob(3), WriteCondition::matching(first.etag)).outcome,
              WriteAnswer::Outcome::Written);
    const WriteAnswer stale = writeOn(bob(4), WriteCondition::matching(first.etag));
    EXPECT_EQ(stale.outcome, WriteAnswer::Outcome::Conflict);
    EXPECT_EQ(stale.current.record.Coins, 3) << "the conflict carries what is stored";
    EXPECT_EQ(stale.etag, readTagged().etag);

    store.setEntityTags(false);
    EXPECT_TRUE(readTagged().etag.empty());
    EXPECT_EQ(writeOn(bob(5), WriteCondition::matching(first.etag)).outcome,
              WriteAnswer::Outcome::Written)
        << "a store without tags writes whatever the condition";
}

TEST_F(InProcessConditional, QueriesSelectOrderAndCutLikeTheStore) {
    for (const auto& [name, coins, looking] : std::vector<std::tuple<std::string, int, bool>>{
             {"ann", 300, true}, {"bob", 500, false}, {"cy", 500, true}, {"dee", 100, false}}) {
        User u{};
        u.Username = name;
        u.Coins = coins;
        u.isLookingForGame = looking;
        store.setRaw(kBase, name, toJson(u));
    }
    // Tells which of the four records are in the answer, in this fixed order whatever their order
    // in the text. The search includes `:{` so that it matches a record's key and not the same
    // name as a Username value.
    auto names = [](const std::string& text) {
        std::vector<std::string> out;
        for (const char* n : {"ann", "bob", "cy", "dee"}) {
            if (text.find("\"" + std::string(n) + "\":{") != std::string::npos) {
                out.push_back(n);
            }
        }
        return out;
    };
    TreeQuery looking;
    looking.orderBy = "isLookingForGame";
    looking.equalTo = "true";
    EXPECT_EQ(names(query(looking)), (std::vector<std::string>{"ann", "cy"}));
    TreeQuery top;
    top.orderBy = "Coins";
    // By coins the order is dee 100, ann 300, bob 500, cy 500, so the last two are bob and cy.
    top.limitToLast = 2;
    EXPECT_EQ(names(query(top)), (std::vector<std::string>{"bob", "cy"}));
    // The end is inclusive: both records with 500 stay in, and the last three of the four leave
    // out dee.
    top.endAt = "500";
    top.limitToLast = 3;  // below the two shown: the next page holds them again, then ann
    EXPECT_EQ(names(query(top)), (std::vector<std::string>{"ann", "bob", "cy"}));
    TreeQuery broken;
    broken.orderBy = "Coins";
    // Not valid JSON, so the query is refused and not answered with an empty result.
    broken.equalTo = "{";
    EXPECT_EQ(query(broken), "<refused>");
    store.setQueries(false);
    EXPECT_EQ(query(looking), "<refused>");
}

}  // namespace
