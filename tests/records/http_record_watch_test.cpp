// The HTTP store's watches against a client whose streams the test drives.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/http_record_store.h"
#include "records/http_record_watch.h"
#include "records/record_json.h"
#include "tests/records/record_printers.h"
#include "tests/support/named_case.h"

using namespace kl;

namespace {

using test_support::PrintTo;

// Keeps each stream; the test sends its events and its end through the queue. An ended
// stream delivers nothing more, as the real client's.
class StreamingHttp final : public HttpClient {
  public:
    explicit StreamingHttp(MainQueue& queue) : queue_(queue) {}

    // State of one opened stream, shared by the `streams` list, the closure inside the returned
    // HttpStream and the posted events, so it stays valid whichever goes first. Only that closure
    // sets `ended`, so the flag shows that the watch let go of the stream, not that the test sent
    // an end.
    struct Open {
        std::string url;
        HttpStreamHandlers handlers;
        bool ended = false;
    };

    // Plain requests are noted but never answered, so a test can check that a watch made none.
    void request(HttpRequest request, HttpCallback) override { plain.push_back(request.url); }
    HttpStream stream(HttpRequest request, HttpStreamHandlers handlers) override {
        auto open = std::make_shared<Open>(Open{std::move(request.url), std::move(handlers)});
        streams.push_back(open);
        return HttpStream([open] { open->ended = true; });
    }

    // The stream is picked when the test calls, but `ended` is checked when the queue runs. An
    // event posted before the watch ends its stream is therefore dropped. At least one stream must
    // have been opened.
    void event(std::string type, std::string data) {
        queue_.post([open = streams.back(), e = HttpStreamEvent{std::move(type), std::move(data)}] {
            if (!open->ended && open->handlers.onEvent) {
                open->handlers.onEvent(e);
            }
        });
    }
    // Goes through the same queue as events, so an end sent after a value arrives after it. It
    // leaves `ended` alone; the watch is expected to end the stream itself.
    void end(HttpResponse response) {
        queue_.post([open = streams.back(), response] {
            if (!open->ended && open->handlers.onEnd) {
                open->handlers.onEnd(response);
            }
        });
    }
    bool lastEnded() const { return streams.back()->ended; }

    std::vector<std::shared_ptr<Open>> streams;
    std::vector<std::string> plain;

  private:
    MainQueue& queue_;
};

constexpr const char* kGames = "http://127.0.0.1:8787/games1/";

GameUser recordWith(int roundTimer) {
    GameUser g{};
    g.Username = "bob";
    g.RoundTimer = roundTimer;
    return g;
}

// The value goes in as JSON text, not as a quoted string: "null" gives {"path":"/","data":null},
// which stands for a record that is not there.
std::string wholePut(const std::string& value) {
    return R"({"path":"/","data":)" + value + "}";
}

HttpResponse plainAnswer(int status, std::string body) {
    HttpResponse r{true, status, std::move(body), {}};
    r.contentType = "application/json";
    return r;
}

class HttpWatch : public ::testing::Test {
  protected:
    // Runs everything due within `seconds` at its own time, what it makes due included.
    void advance(double seconds) {
        const double until = clock.now() + seconds;
        // The next due time is asked again after each drain, so a reconnect scheduled by one step
        // still runs in this call if it falls within the span. Work due exactly at `until` runs
        // too, which makes advance(0) deliver what is due now.
        while (auto due = queue.nextDueTime()) {
            if (*due > until) {
                break;
            }
            // Work may have been due before now; the clock must not go back for it.
            clock.set(std::max(clock.now(), *due));
            queue.drain(clock.now());
        }
        // The full span passes even when nothing was due, so successive calls add up.
        clock.set(until);
    }
    RecordWatch watchBob() {
        return store->watchGameUser(
            kGames, "bob", [this](GameUser g) { records.push_back(g); },
            [this](ReadResult r) { noRecords.push_back(r); },
            [this](WatchState s) { states.push_back(s); });
    }
    // Opens bob's watch and sends the stream's first value.
    RecordWatch watchingBob(int roundTimer = 10) {
        // The watch has to open its stream within this call, because event() sends to the newest
        // stream.
        RecordWatch watch = watchBob();
        http.event("put", wholePut(toJson(recordWith(roundTimer))));
        advance(0);
        return watch;
    }

    MainQueue queue;
    VirtualClock clock;
    // Members are built in this order and destroyed in reverse: the client and the store take
    // references to the queue, and the store also to the client and the clock, so those must come
    // first.
    StreamingHttp http{queue};
    std::unique_ptr<HttpRecordStore> store = std::make_unique<HttpRecordStore>(http, queue, clock);
    std::vector<GameUser> records;
    std::vector<ReadResult> noRecords;
    std::vector<WatchState> states;
};

TEST_F(HttpWatch, PutsAndPatchesKeepTheRecordAndEachChangeIsDelivered) {
    RecordWatch watch = watchBob();
    ASSERT_EQ(http.streams.size(), 1u);
    EXPECT_EQ(http.streams[0]->url, "http://127.0.0.1:8787/games1/bob.json");
    // An open stream is not enough: the state changes only once the first value has arrived.
    EXPECT_EQ(watch.state(), WatchState::NotWatching);

    http.event("put", wholePut(toJson(recordWith(10))));
    advance(0);
    EXPECT_EQ(watch.state(), WatchState::Watching);
    EXPECT_EQ(states, std::vector{WatchState::Watching});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], recordWith(10));

    // The patch changes two members in one delivery and leaves the others as they were, the
    // keep-alive delivers nothing, and the put at a path replaces one member. With the first value
    // that makes three records.
    http.event("patch", R"({"path":"/","data":{"isMyTurn":true,"RoundTimer":50}})");
    http.event("keep-alive", "null");
    http.event("put", R"({"path":"/RoundTimer","data":49})");
    advance(0);
    ASSERT_EQ(records.size(), 3u);
    GameUser expected = recordWith(50);
    expected.isMyTurn = true;
    EXPECT_EQ(records[1], expected);
    expected.RoundTimer = 49;
    EXPECT_EQ(records[2], expected);

    // A member the record needs goes missing: the record is no longer well formed.
    http.event("put", R"({"path":"/RoundTimer","data":null})");
    // A whole value of null means Missing, while the record lacking RoundTimer just before it
    // means Failed. Neither counts as losing the stream, so the watch stays Watching.
    http.event("put", wholePut("null"));
    advance(0);
    EXPECT_EQ(noRecords, (std::vector{ReadResult::Failed, ReadResult::Missing}));
    EXPECT_EQ(records.size(), 3u);
    EXPECT_EQ(watch.state(), WatchState::Watching);
    EXPECT_TRUE(http.plain.empty());
}

// A dropped stream is opened again after the write lanes' back-off (0.25 s, 0.5 s, ...
// each ±25 %), and the new one starts over from the whole value.
TEST_F(HttpWatch, ALostStreamComesBackAfterTheBackOffFromTheWholeValue) {
    RecordWatch watch = watchingBob(10);
    http.end({false, 0, {}, "connection reset"});
    advance(0);
    EXPECT_EQ(watch.state(), WatchState::NotWatching);
    // The first wait is at least 0.25 * 0.75 = 0.1875 s, so nothing has reopened at 0.18. By 0.18
    // + 0.14 = 0.32 the longest wait, 0.3125 s, has passed.
    advance(0.18);
    EXPECT_EQ(http.streams.size(), 1u);
    advance(0.14);
    ASSERT_EQ(http.streams.size(), 2u);

    // The second try fails too: the wait doubles.
    http.end({true, 503, {}, {}});
    advance(0);
    // The second wait lies between 0.375 and 0.625 s: still two streams at 0.37, a third by 0.63.
    advance(0.37);
    EXPECT_EQ(http.streams.size(), 2u);
    advance(0.26);
    ASSERT_EQ(http.streams.size(), 3u);

    // A patch of the new stream applies to its own whole value, not to the old copy.
    http.event("put", wholePut(R"({"Username":"bob","isMyTurn":false,"CurrentPieceId":3,)"
                               R"("FinalMoveRow":-1,"FinalMoveColumn":-1,"RoundTimer":7})"));
    http.event("patch", R"({"path":"/","data":{"RoundTimer":6}})");
    advance(0);
    EXPECT_EQ(watch.state(), WatchState::Watching);
    // The failed second stream never delivered a value, so it adds no further NotWatching. States
    // are reported on change only.
    EXPECT_EQ(states,
              (std::vector{WatchState::Watching, WatchState::NotWatching, WatchState::Watching}));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].RoundTimer, 6);
    EXPECT_EQ(records[2].CurrentPieceId, 3);
    // The new whole value leaves this member out, so it reads as empty.
    EXPECT_EQ(records[2].enemyUsername, "");

    // A stream that delivered its value resets the back-off.
    http.end({false, 0, {}, "stream stalled"});
    // 0.32 s is enough only for a first wait. Had the doubling gone on, the next wait would have
    // been about 1 s, at least 0.75 s, and no fourth stream would be open yet.
    advance(0.32);
    EXPECT_EQ(http.streams.size(), 4u);
}

struct EndCase {
    const char* name;
    // What ends the live stream: an event, or else the stream's end.
    std::optional<HttpStreamEvent> event;
    // Used only when `event` is empty; the event cases leave it at its defaults.
    HttpResponse end;
    // Whether a plain value is delivered, and when the next stream is asked for.
    bool plainValueDelivered;
    // An upper bound in seconds. A value above 10 selects the rare retry's timing checks in the
    // test body.
    double reopensWithin;
};

class HttpWatchEnd : public HttpWatch, public ::testing::WithParamInterface<EndCase> {};

TEST_P(HttpWatchEnd, LeavesTheWatchNotWatchingAndTriesAgainInItsTime) {
    const EndCase& c = GetParam();
    RecordWatch watch = watchingBob(10);
    if (c.event) {
        http.event(c.event->type, c.event->data);
    } else {
        http.end(c.end);
    }
    advance(0);
    EXPECT_EQ(watch.state(), WatchState::NotWatching);
    EXPECT_EQ(states.back(), WatchState::NotWatching);
    // The watch has to end its own stream in the event cases as well, where the client never
    // reported an end.
    EXPECT_TRUE(http.lastEnded());
    ASSERT_EQ(records.size(), c.plainValueDelivered ? 2u : 1u);
    if (c.plainValueDelivered) {
        EXPECT_EQ(records[1], recordWith(11));
    }
    // A rare retry must not come a second early and must be there 0.01 s after its time. A
    // back-off must not come within 0.1 s, below its shortest wait of 0.1875 s, and must be there
    // at 0.32 s.
    const bool rare = c.reopensWithin > 10;
    advance(rare ? c.reopensWithin - 1 : 0.1);
    EXPECT_EQ(http.streams.size(), 1u);
    advance(rare ? 1.01 : c.reopensWithin - 0.1);
    EXPECT_EQ(http.streams.size(), 2u);
}

// Just above the longest first wait, 0.25 * 1.25 = 0.3125 s.
const double kBackOff = 0.32;
const double kRarely = HttpRecordWatch::kPlainRetrySeconds;

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpWatchEnd,
    ::testing::Values(
        EndCase{"TransportLost", {}, {false, 0, {}, "reset"}, false, kBackOff},
        EndCase{"ServerClosedTheStream",
                {},
                [] {
                    // Status 200 with the event-stream type is a stream that closed, so it is
                    // retried soon. The same status with a JSON body, in the last case, is a plain
                    // value and brings the rare retry.
                    HttpResponse r{true, 200, {}, {}};
                    r.contentType = "text/event-stream";
                    return r;
                }(),
                false,
                kBackOff},
        EndCase{"ServerBusy", {}, {true, 503, {}, {}}, false, kBackOff},
        EndCase{"TooManyRequests", {}, {true, 429, {}, {}}, false, kBackOff},
        EndCase{"AuthRevokedIsLost", HttpStreamEvent{"auth_revoked", "null"}, {}, false, kBackOff},
        EndCase{
            "AnEventTheCopyCannotTakeIsLost", HttpStreamEvent{"put", "{oops"}, {}, false, kBackOff},
        EndCase{"CancelIsLostTooAStoreSendsItWhenItStops",
                HttpStreamEvent{"cancel", "null"},
                {},
                false,
                kBackOff},
        EndCase{"RefusedEndsItForAWhile", {}, {true, 401, {}, {}}, false, kRarely},
        EndCase{"APlainAnswerIsDeliveredAndNoStreamAskedForAWhile",
                {},
                plainAnswer(200, toJson(recordWith(11))),
                true,
                kRarely}));

TEST_F(HttpWatch, AStoreWithoutStreamsGivesItsPlainValueAndStaysNotWatching) {
    RecordWatch watch = watchBob();
    // The first answer is already plain, so the watch was never Watching and there is no change of
    // state to report. The body null still reaches the caller as Missing.
    http.end(plainAnswer(200, "null"));
    advance(0);
    EXPECT_EQ(watch.state(), WatchState::NotWatching);
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(noRecords, std::vector{ReadResult::Missing});
    advance(kRarely);
    ASSERT_EQ(http.streams.size(), 2u);
    // A body that does not parse is Failed, unlike null, even though the status is 200.
    http.end(plainAnswer(200, "not json"));
    advance(0);
    EXPECT_EQ(noRecords, (std::vector{ReadResult::Missing, ReadResult::Failed}));
}

TEST_F(HttpWatch, NothingRunsAfterTheHandleEnds) {
    // Ended while its values wait in the queue.
    RecordWatch watch = watchBob();
    http.event("put", wholePut(toJson(recordWith(1))));
    // The put is already posted but not yet delivered; ending the handle must be enough to stop
    // it.
    watch.end();
    EXPECT_TRUE(http.lastEnded());
    advance(0);
    EXPECT_TRUE(records.empty());
    EXPECT_FALSE(watch.active());

    // Ended by moving another watch into its place, while it waits to reconnect.
    watch = watchingBob(2);
    http.end({false, 0, {}, "reset"});
    advance(0);
    // Assigning an empty handle ends the watch that was waiting. The minute that follows is far
    // longer than its first back-off, so a retry left alive would show up as a third stream.
    watch = RecordWatch();
    advance(60);
    EXPECT_EQ(http.streams.size(), 2u);

    // Ended by its own callback: safely, and nothing more arrives.
    RecordWatch inner;
    // The callback captures `inner` by reference because it ends the very handle it is called
    // through. It runs from the queue, so the assignment is complete by then.
    inner = store->watchGameUser(
        kGames, "bob",
        [&](GameUser g) {
            records.push_back(g);
            inner.end();
        },
        {}, [&](WatchState s) { states.push_back(s); });
    http.event("put", wholePut(toJson(recordWith(3))));
    http.event("put", wholePut(toJson(recordWith(4))));
    advance(0);
    EXPECT_EQ(records.back(), recordWith(3));
    // Ending a watch by its handle is not reported as NotWatching, so the last state seen is still
    // Watching.
    EXPECT_EQ(states.back(), WatchState::Watching);
}

TEST_F(HttpWatch, AWatchOutlivingItsStoreOpensNoMoreStreams) {
    RecordWatch watch = watchingBob();
    http.end({false, 0, {}, "reset"});
    advance(0);
    // The store goes while a reconnect is pending. The handle remains, but the retry must not open
    // a stream through a store that no longer exists.
    store.reset();
    advance(60);
    EXPECT_EQ(http.streams.size(), 1u);
}

TEST_F(HttpWatch, AnEmptyNameWatchesNothing) {
    // The untyped watch hands over text instead of a parsed record. With an empty name it returns
    // an inactive handle and sends no request.
    RecordWatch watch = store->watch(kGames, "", [](std::optional<std::string>) {});
    EXPECT_FALSE(watch.active());
    EXPECT_TRUE(http.streams.empty());
}

}  // namespace
