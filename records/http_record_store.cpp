#include "records/http_record_store.h"

#include <optional>
#include <unordered_map>
#include <utility>

#include "records/record_address.h"
#include "records/record_json.h"

namespace kl {

namespace {

// The answer to a record read: the callbacks are carried by value, so the answer does not
// depend on the store still existing.
template <class Record, class Parse>
HttpCallback readAnswer(std::function<void(Record)> onRecord,
                        RecordStore::NoRecordCallback onNoRecord, Parse parse) {
    return [onRecord = std::move(onRecord), onNoRecord = std::move(onNoRecord),
            parse](HttpResponse response) {
        deliverRead(response.ok() ? parse(response.body) : decltype(parse(response.body)){},
                    onRecord, onNoRecord);
    };
}

}  // namespace

// One lane per address with a write or delete in flight; the lane holds the one request
// that waits for it. Answers find the lanes through a weak pointer, so an answer that
// arrives after the store is gone sends nothing.
class HttpRecordStore::WriteLanes : public std::enable_shared_from_this<WriteLanes> {
  public:
    explicit WriteLanes(HttpClient& http) : http_(http) {}

    void send(HttpRequest request) {
        auto [lane, idle] = waiting_.try_emplace(request.url);
        if (idle) {
            dispatch(std::move(request));
        } else {
            lane->second = std::move(request);
        }
    }

  private:
    void dispatch(HttpRequest request) {
        std::string address = request.url;
        http_.request(std::move(request),
                      [weak = weak_from_this(), address = std::move(address)](HttpResponse) {
                          if (auto lanes = weak.lock()) {
                              lanes->finished(address);
                          }
                      });
    }

    void finished(const std::string& address) {
        auto lane = waiting_.find(address);
        if (lane == waiting_.end()) {
            return;
        }
        if (!lane->second) {
            waiting_.erase(lane);
            return;
        }
        HttpRequest next = std::move(*lane->second);
        lane->second.reset();
        dispatch(std::move(next));
    }

    HttpClient& http_;
    // Address -> the request waiting behind the one in flight, if any.
    std::unordered_map<std::string, std::optional<HttpRequest>> waiting_;
};

HttpRecordStore::HttpRecordStore(HttpClient& http, MainQueue& queue)
    : http_(http), queue_(queue), lanes_(std::make_shared<WriteLanes>(http)) {}

HttpRecordStore::~HttpRecordStore() = default;

void HttpRecordStore::failLater(NoRecordCallback onNoRecord) {
    if (onNoRecord) {
        queue_.post([onNoRecord = std::move(onNoRecord)] { onNoRecord(ReadResult::Failed); });
    }
}

void HttpRecordStore::put(const std::string& base, const std::string& name, std::string body) {
    const std::string address = recordAddress(base, name);
    if (address.empty()) {
        return;
    }
    lanes_->send({HttpMethod::Put, address, std::move(body)});
}

void HttpRecordStore::write(const std::string& base, const std::string& name, const User& record) {
    put(base, name, toJson(record));
}

void HttpRecordStore::write(const std::string& base, const std::string& name,
                            const GameUser& record) {
    put(base, name, toJson(record));
}

void HttpRecordStore::readUser(const std::string& base, const std::string& name,
                               UserCallback onRecord, NoRecordCallback onNoRecord) {
    const std::string address = recordAddress(base, name);
    if (address.empty()) {
        failLater(std::move(onNoRecord));
        return;
    }
    http_.get(address, readAnswer<User>(std::move(onRecord), std::move(onNoRecord),
                                        [](const std::string& body) { return parseUser(body); }));
}

void HttpRecordStore::readGameUser(const std::string& base, const std::string& name,
                                   GameUserCallback onRecord, NoRecordCallback onNoRecord) {
    const std::string address = recordAddress(base, name);
    if (address.empty()) {
        failLater(std::move(onNoRecord));
        return;
    }
    http_.get(address,
              readAnswer<GameUser>(std::move(onRecord), std::move(onNoRecord),
                                   [](const std::string& body) { return parseGameUser(body); }));
}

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

void HttpRecordStore::remove(const std::string& base, const std::string& name) {
    const std::string address = recordAddress(base, name);
    if (address.empty()) {
        return;
    }
    lanes_->send({HttpMethod::Delete, address, {}});
}

}  // namespace kl
