#pragma once
// The remote record store as the controllers use it: whole records written, read and
// deleted by base address and user name, and the whole tree under a base read as one
// text. Requests are independent; answers arrive later on the main thread, in any order.
// Writes and deletes of one address are carried out in the order they were made (a
// delete then a write leaves the written record); reads are not held back by them.
// Nothing here throws.

#include <functional>
#include <optional>
#include <string>

#include "records/conditional.h"
#include "records/game_user.h"
#include "records/read_result.h"
#include "records/record_watch.h"
#include "records/user.h"

namespace kl {

class RecordStore {
  public:
    using UserCallback = std::function<void(User)>;
    using GameUserCallback = std::function<void(GameUser)>;
    // Called with Missing or Failed, never Found.
    using NoRecordCallback = std::function<void(ReadResult)>;
    using TreeCallback = std::function<void(std::string)>;
    using FailureCallback = std::function<void()>;
    using TaggedUserCallback = std::function<void(TaggedUser)>;
    using WriteAnswerCallback = std::function<void(WriteAnswer)>;
    using QueryCallback = std::function<void(QueryAnswer)>;
    // A watched record's whole text; none when nothing is stored.
    using WatchValueCallback = std::function<void(std::optional<std::string>)>;
    using WatchStateCallback = std::function<void(WatchState)>;

    virtual ~RecordStore() = default;

    // From now on every request for a record named `name` at the store `base` lies on (its
    // origin: scheme, host and port), its reads, writes, deletes and watches, carries `key`:
    // a store that keeps owned records takes it as proof that they come from the owner's own
    // device, and shows the owner members that others do not see. An empty key takes it
    // back. One name at a time: presenting another replaces it. A store without owned
    // records ignores it, which is what this default does.
    virtual void presentOwnerKey(const std::string& base, const std::string& name,
                                 std::string key) {
        (void)base;
        (void)name;
        (void)key;
    }

    // `onRefused` hears of each plain write or delete that the store refused for good (a
    // 4xx answer other than 408 and 429): the address and the store's reason. Such a write
    // is not sent again. Nothing is reported by this default.
    using RefusalCallback =
        std::function<void(const std::string& address, int status, const std::string& reason)>;
    virtual void onWriteRefused(RefusalCallback onRefused) { (void)onRefused; }

    // Replaces the record at <base><name>.json whole. No caller waits for the answer; a
    // write the store did not take is sent again until it is taken or a newer write or
    // delete of the address replaces it. An empty name writes nothing.
    virtual void write(const std::string& base, const std::string& name, const User& record) = 0;
    virtual void write(const std::string& base, const std::string& name,
                       const GameUser& record) = 0;

    // Like write, but sent once: not sent again when the store does not take it. For a
    // record another device owns, where a copy that arrives late would undo that device's
    // newer write.
    virtual void writeOnce(const std::string& base, const std::string& name,
                           const GameUser& record) {
        write(base, name, record);
    }

    // `onRecord` runs only with a record that was stored and well formed. Otherwise
    // `onNoRecord` (when given) says whether nothing was stored or the read failed.
    virtual void readUser(const std::string& base, const std::string& name, UserCallback onRecord,
                          NoRecordCallback onNoRecord = {}) = 0;
    virtual void readGameUser(const std::string& base, const std::string& name,
                              GameUserCallback onRecord, NoRecordCallback onNoRecord = {}) = 0;

    // The whole tree under `base` as the store's JSON text (`null` when empty), unchecked.
    virtual void readTree(const std::string& base, TreeCallback onTree,
                          FailureCallback onFailure = {}) = 0;

    // Removes the record at <base><name>.json. No caller waits; kept like a write.
    virtual void remove(const std::string& base, const std::string& name) = 0;

    // Conditional work, answered always (on the main thread, like every answer). These go
    // beside the plain writes of an address, not behind them: a caller that mixes both on
    // one address sees a Conflict when a plain write landed first.

    // A record read with its entity tag.
    virtual void readUserTagged(const std::string& base, const std::string& name,
                                TaggedUserCallback done) = 0;
    // Writes the record only when `condition` holds for what is stored now.
    virtual void writeIf(const std::string& base, const std::string& name, const User& record,
                         WriteCondition condition, WriteAnswerCallback done) = 0;
    // The children of the tree under `base` that the query selects.
    virtual void queryTree(const std::string& base, const TreeQuery& query, QueryCallback done) = 0;

    // Watches the record at <base><name>.json until the returned handle ends: `onValue`
    // gets the record's whole current text when it is first known and after each change
    // (each write, delete or patch the store reports, even one that leaves the same text),
    // `onState` each change of state; a watch starts NotWatching. While Watching, changes
    // arrive as they are made. While NotWatching they may not: a caller that must see every
    // change reads the record itself meanwhile. A lost watch is opened again by itself, and
    // reports Watching again with the record's whole value. An empty name watches nothing.
    virtual RecordWatch watch(const std::string& base, const std::string& name,
                              WatchValueCallback onValue, WatchStateCallback onState = {}) = 0;

    // The same, each value read as readUser and readGameUser read it: the record when it is
    // well formed, otherwise Missing (nothing stored) or Failed (not such a record).
    RecordWatch watchUser(const std::string& base, const std::string& name, UserCallback onRecord,
                          NoRecordCallback onNoRecord = {}, WatchStateCallback onState = {});
    RecordWatch watchGameUser(const std::string& base, const std::string& name,
                              GameUserCallback onRecord, NoRecordCallback onNoRecord = {},
                              WatchStateCallback onState = {});
};

}  // namespace kl
