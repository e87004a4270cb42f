#pragma once
// The record store over HTTP: PUT, GET and DELETE of <base><escaped name>.json.
//
// Writes and deletes of one address reach the store in the order they were made: each
// waits until the answer to the one before it has come back, so two PUTs of one record
// never race on two connections. One the store did not take is sent again after a
// back-off until it is taken or a newer one of its address replaces it (write_lanes.h).
// Different addresses go in parallel, reads are never held back, and no caller waits. A
// record is always replaced whole, so of the writes and deletes waiting behind the one in
// flight only the latest is kept: a slow or dead store cannot pile up a backlog of stale
// records to replay.
//
// A presented owner key goes in the X-Owner-Key header of the owner's own requests, to its
// store's origin only: never with another player's record or to another store.
//
// A watch is one streamed GET of the record's address (http_record_watch.h tells how it
// is kept up and when it falls back); two watches of one address are two streams.

#include <memory>

#include "platform/clock.h"
#include "platform/http_client.h"
#include "platform/main_queue.h"
#include "records/record_store.h"

namespace kl {

class WriteLanes;

class HttpRecordStore final : public RecordStore {
  public:
    // `http`, `queue` (the queue `http` answers through) and `clock` (the time that queue
    // is drained at) must outlive the store.
    // Answers to reads that arrive after the store is gone still reach their callbacks
    // safely: they do not refer to the store. Writes and deletes still waiting for their
    // turn, or to be sent again, when the store is destroyed are dropped.
    HttpRecordStore(HttpClient& http, MainQueue& queue, const Clock& clock);
    ~HttpRecordStore() override;

    void write(const std::string& base, const std::string& name, const User& record) override;
    void write(const std::string& base, const std::string& name, const GameUser& record) override;
    void writeOnce(const std::string& base, const std::string& name,
                   const GameUser& record) override;
    void readUser(const std::string& base, const std::string& name, UserCallback onRecord,
                  NoRecordCallback onNoRecord = {}) override;
    void readGameUser(const std::string& base, const std::string& name, GameUserCallback onRecord,
                      NoRecordCallback onNoRecord = {}) override;
    void readTree(const std::string& base, TreeCallback onTree,
                  FailureCallback onFailure = {}) override;
    void remove(const std::string& base, const std::string& name) override;

    void readUserTagged(const std::string& base, const std::string& name,
                        TaggedUserCallback done) override;
    void writeIf(const std::string& base, const std::string& name, const User& record,
                 WriteCondition condition, WriteAnswerCallback done) override;
    void queryTree(const std::string& base, const TreeQuery& query, QueryCallback done) override;

    void presentOwnerKey(const std::string& base, const std::string& name,
                         std::string key) override;
    void onWriteRefused(RefusalCallback onRefused) override;

    // A watch that outlives the store does nothing more once the store is gone.
    RecordWatch watch(const std::string& base, const std::string& name, WatchValueCallback onValue,
                      WatchStateCallback onState = {}) override;

  private:
    // A request for `address`, the record named `name`: with the owner key when it is the
    // presented one's, at its store.
    HttpRequest requestFor(HttpMethod method, std::string address, const std::string& name,
                           std::string body = {}) const;
    void put(const std::string& base, const std::string& name, std::string body,
             bool resend = true);
    // A read that cannot be sent (empty name) fails like any other: later, on the queue.
    void failLater(NoRecordCallback onNoRecord);

    HttpClient& http_;
    MainQueue& queue_;
    const Clock& clock_;
    std::shared_ptr<WriteLanes> lanes_;
    std::string ownerOrigin_;
    std::string ownerName_;
    std::string ownerKey_;
};

}  // namespace kl
