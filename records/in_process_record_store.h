#pragma once
// A record store in memory for deterministic tests. It answers through the same
// main-thread queue as the HTTP store, after a settable delay on a Clock, and can be
// told to fail requests. Each request is carried out when its answer is due, in the
// order sent, so a write is visible to reads sent after it once the queue is drained.
// As over HTTP, writes and deletes of one address are carried out in the order they were
// made: one sent with a shorter delay than an earlier one of its address waits for it.
//
// Watches answer like the HTTP store's, on the same clock: the first value (and Watching)
// after the delay, then each write, delete or conditional write the moment it is carried
// out (a change made with setRaw too). A watch opened while requests fail, or live when
// setFailAll(true) is set, is lost: NotWatching, and opened again after the write lanes'
// back-off. With streams off, a watch gets one plain value, stays NotWatching and asks
// again every 30 s.

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/main_queue.h"
#include "records/record_store.h"

namespace kl {

class InProcessRecordStore final : public RecordStore {
  public:
    enum class Method { Get, Put, Delete, Query, Watch };
    struct Request {
        Method method;
        std::string address;
    };

    // `queue` and `clock` must outlive the store; answers queued when the store is
    // destroyed are dropped.
    InProcessRecordStore(MainQueue& queue, const Clock& clock);
    ~InProcessRecordStore() override;

    void write(const std::string& base, const std::string& name, const User& record) override;
    void write(const std::string& base, const std::string& name, const GameUser& record) override;
    void readUser(const std::string& base, const std::string& name, UserCallback onRecord,
                  NoRecordCallback onNoRecord = {}) override;
    void readGameUser(const std::string& base, const std::string& name, GameUserCallback onRecord,
                      NoRecordCallback onNoRecord = {}) override;
    void readTree(const std::string& base, TreeCallback onTree,
                  FailureCallback onFailure = {}) override;
    void remove(const std::string& base, const std::string& name) override;

    // Tags are a hash of the stored text, as a real store's are.
    void readUserTagged(const std::string& base, const std::string& name,
                        TaggedUserCallback done) override;
    void writeIf(const std::string& base, const std::string& name, const User& record,
                 WriteCondition condition, WriteAnswerCallback done) override;
    void queryTree(const std::string& base, const TreeQuery& query, QueryCallback done) override;
    RecordWatch watch(const std::string& base, const std::string& name, WatchValueCallback onValue,
                      WatchStateCallback onState = {}) override;

    // Off: a store that gives no entity tags and ignores conditions, like a plain JSON store.
    void setEntityTags(bool on) { entityTags_ = on; }
    // Off: every query is refused (400), like a store without queries.
    void setQueries(bool on) { queries_ = on; }
    // Off: a store without streams, as the real one with --no-streams. Live watches are lost
    // (and come back without a stream).
    void setStreams(bool on);

    // Seconds between a request and its answer, for requests sent from now on.
    void setDelay(double seconds);
    // The next `count` requests fail: a write or delete is lost, a read fails.
    void failNext(int count);
    // While set, every request fails.
    void setFailAll(bool fail);

    // Direct access for tests, at once and without the queue.
    void setRaw(const std::string& base, const std::string& name, std::string text);
    std::optional<std::string> raw(const std::string& base, const std::string& name) const;
    // The tree text the store would answer now for `base`.
    std::string treeText(const std::string& base) const;
    // Bytes of every record text, tree and query answer handed out so far.
    std::size_t bytesAnswered() const;
    // Every request sent, in order, failed ones included.
    const std::vector<Request>& requests() const { return log_; }

    // Records have no owners here: a presented key is only kept, for tests to read.
    void presentOwnerKey(const std::string& base, const std::string& name,
                         std::string key) override {
        presentedKey_ = key.empty() ? PresentedKey{} : PresentedKey{base, name, std::move(key)};
    }
    struct PresentedKey {
        std::string base;
        std::string name;
        std::string key;
    };
    const PresentedKey& presentedOwnerKey() const { return presentedKey_; }

  private:
    PresentedKey presentedKey_;
    struct State;
    class Watch;
    friend class Watch;

    // Opens (or opens again) a watch, answered after the delay like a read.
    void openWatch(const std::shared_ptr<Watch>& watch);

    // True when the request about to be sent is to fail.
    bool takeFailure();
    // Logs a record read; false when it is to fail.
    bool sendRead(const std::string& base, const std::string& name);
    template <class Record, class Parse>
    void readRecord(const std::string& base, const std::string& name,
                    std::function<void(Record)> onRecord, NoRecordCallback onNoRecord, Parse parse);
    // `mutated`: the address a write or delete changes, which keeps it in order behind the
    // earlier ones of that address.
    void schedule(std::function<void(State&)> work, const std::string* mutated = nullptr);
    void put(const std::string& base, const std::string& name, std::string body);

    MainQueue& queue_;
    const Clock& clock_;
    std::shared_ptr<State> state_;
    double delay_ = 0.0;
    int failNext_ = 0;
    bool failAll_ = false;
    bool entityTags_ = true;
    bool queries_ = true;
    std::vector<Request> log_;
    // Address -> when its latest write or delete is carried out.
    std::map<std::string, double> lastMutationDue_;
};

}  // namespace kl
