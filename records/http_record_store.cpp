/*
 * Turns record operations into HTTP requests and sends them by two routes. Writes and deletes go
 * to the write lanes, which order and resend them, while reads go straight to the client and a
 * watch opens a stream of its own. An operation on a named record first builds its address, where
 * an empty one means there is nothing to send, and then lets requestFor() decide whether the owner
 * key goes along. The lanes also serve as the sign of life that watches test.
 */
#include "records/http_record_store.h"

#include <utility>

#include "platform/store_url.h"
#include "records/http_record_watch.h"
#include "records/record_address.h"
#include "records/record_json.h"
#include "records/write_lanes.h"

namespace kl {

namespace {

// The answer to a record read: the callbacks are carried by value, so the answer does not
// depend on the store still existing.
template <class Record, class Parse>
HttpCallback readAnswer(std::function<void(Record)> onRecord,
                        RecordStore::NoRecordCallback onNoRecord, Parse parse) {
    return [onRecord = std::move(onRecord), onNoRecord = std::move(onNoRecord),
            parse](HttpResponse response) {
        // A response that is not ok is never parsed: it becomes a default-constructed parse
        // result, and decltype gives both arms of the choice the parser's own return type.
        deliverRead(response.ok() ? parse(response.body) : decltype(parse(response.body)){},
                    onRecord, onNoRecord);
    };
}

}  // namespace

// The lanes sit behind a shared_ptr because watch() hands out weak pointers to them.
HttpRecordStore::HttpRecordStore(HttpClient& http, MainQueue& queue, const Clock& clock)
    : http_(http),
      queue_(queue),
      clock_(clock),
      lanes_(std::make_shared<WriteLanes>(http, queue, clock)) {}

HttpRecordStore::~HttpRecordStore() = default;

// Only one owner is remembered, so a second call replaces the first, and an empty key clears all
// three fields.
void HttpRecordStore::presentOwnerKey(const std::string& base, const std::string& name,
                                      std::string key) {
    ownerOrigin_ = key.empty() ? std::string() : urlOrigin(base);
    ownerName_ = key.empty() ? std::string() : name;
    // Moved last, because the two lines above still test whether the key is empty.
    ownerKey_ = std::move(key);
}

// Kept by the lanes, which see the answers to plain writes; writeIf() reports a refusal in its own
// answer instead.
void HttpRecordStore::onWriteRefused(RefusalCallback onRefused) {
    lanes_->onRefused(std::move(onRefused));
}

HttpRequest HttpRecordStore::requestFor(HttpMethod method, std::string address,
                                        const std::string& name, std::string body) const {
    HttpRequest request{method, std::move(address), std::move(body)};
    // The name and the origin must both match. The test for an empty owner origin keeps it from
    // matching a request whose origin came out empty too. The origin is taken from request.url
    // because `address` has already been moved from.
    if (!ownerKey_.empty() && name == ownerName_ && !ownerOrigin_.empty() &&
        urlOrigin(request.url) == ownerOrigin_) {
        request.headers.push_back({"X-Owner-Key", ownerKey_});
    }
    return request;
}

// The task owns the callback and nothing of the store, so it can still run after the store is
// gone.
void HttpRecordStore::failLater(NoRecordCallback onNoRecord) {
    if (onNoRecord) {
        queue_.post([onNoRecord = std::move(onNoRecord)] { onNoRecord(ReadResult::Failed); });
    }
}

void HttpRecordStore::put(const std::string& base, const std::string& name, std::string body,
                          bool resend) {
    const std::string address = recordAddress(base, name);
    // A write has no callback to report through, so one without an address is dropped silently.
    if (address.empty()) {
        return;
    }
    lanes_->send(requestFor(HttpMethod::Put, address, name, std::move(body)), resend);
}

void HttpRecordStore::write(const std::string& base, const std::string& name, const User& record) {
    put(base, name, toJson(record));
}

void HttpRecordStore::write(const std::string& base, const std::string& name,
                            const GameUser& record) {
    put(base, name, toJson(record));
}

// Takes the same lanes as write(), but with resend off.
void HttpRecordStore::writeOnce(const std::string& base, const std::string& name,
                                const GameUser& record) {
    put(base, name, toJson(record), false);
}

// Does not wait for the lanes: a read made right after a write of the same record may still be
// answered with the older value.
void HttpRecordStore::readUser(const std::string& base, const std::string& name,
                               UserCallback onRecord, NoRecordCallback onNoRecord) {
    const std::string address = recordAddress(base, name);
    if (address.empty()) {
        failLater(std::move(onNoRecord));
        return;
    }
    http_.request(requestFor(HttpMethod::Get, address, name),
                  readAnswer<User>(std::move(onRecord), std::move(onNoRecord),
                                   [](const std::string& body) { return parseUser(body); }));
}

void HttpRecordStore::readGameUser(const std::string& base, const std::string& name,
                                   GameUserCallback onRecord, NoRecordCallback onNoRecord) {
    const std::string address = recordAddress(base, name);
    if (address.empty()) {
        failLater(std::move(onNoRecord));
        return;
    }
    http_.request(
        requestFor(HttpMethod::Get, address, name),
        readAnswer<GameUser>(std::move(onRecord), std::move(onNoRecord),
                             [](const std::string& body) { return parseGameUser(body); }));
}

// A tree belongs to no single name, so the request skips requestFor() and carries no owner key.
// The failure callback is not told whether the store answered with an error or not at all.
void HttpRecordStore::readTree(const std::string& base, TreeCallback onTree,
                               FailureCallback onFailure) {
    http_.get(treeAddress(base), [onTree = std::move(onTree),
                                  onFailure = std::move(onFailure)](HttpResponse response) {
        if (response.ok()) {
            if (onTree) {
                onTree(std::move(response.body));
            }
        } else if (onFailure) {
            onFailure();
        }
    });
}

// The request is built once and reused for each reconnection, so an owner key presented later does
// not reach a watch already started. Without an address the returned watch is empty and neither
// callback is called.
RecordWatch HttpRecordStore::watch(const std::string& base, const std::string& name,
                                   WatchValueCallback onValue, WatchStateCallback onState) {
    std::string address = recordAddress(base, name);
    if (address.empty()) {
        return {};
    }
    // The lanes live exactly as long as the store: they tell a watch whether it still is.
    return HttpRecordWatch::start(http_, queue_, clock_, std::weak_ptr<const void>(lanes_),
                                  requestFor(HttpMethod::Get, std::move(address), name),
                                  std::move(onValue), std::move(onState));
}

void HttpRecordStore::remove(const std::string& base, const std::string& name) {
    const std::string address = recordAddress(base, name);
    if (address.empty()) {
        return;
    }
    // Sharing the lane with put() keeps an earlier PUT of this address from arriving after the
    // delete and bringing the record back.
    lanes_->send(requestFor(HttpMethod::Delete, address, name));
}

}  // namespace kl
