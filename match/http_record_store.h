#pragma once
// The record store over HTTP: PUT, GET and DELETE of <base><escaped name>.json.

#include "match/record_store.h"
#include "platform/http_client.h"
#include "platform/main_queue.h"

class HttpRecordStore final : public RecordStore {
  public:
    // `http` and `queue` (the queue `http` answers through) must outlive the store.
    // Answers that arrive after the store is gone still reach their callbacks safely:
    // they do not refer to the store.
    HttpRecordStore(HttpClient& http, MainQueue& queue) : http_(http), queue_(queue) {}

    void write(const std::string& base, const std::string& name, const User& record) override;
    void write(const std::string& base, const std::string& name, const GameUser& record) override;
    void readUser(const std::string& base, const std::string& name, UserCallback onRecord,
                  NoRecordCallback onNoRecord = {}) override;
    void readGameUser(const std::string& base, const std::string& name, GameUserCallback onRecord,
                      NoRecordCallback onNoRecord = {}) override;
    void readTree(const std::string& base, TreeCallback onTree,
                  FailureCallback onFailure = {}) override;
    void remove(const std::string& base, const std::string& name) override;

  private:
    void put(const std::string& base, const std::string& name, std::string body);
    // A read that cannot be sent (empty name) fails like any other: later, on the queue.
    void failLater(NoRecordCallback onNoRecord);

    HttpClient& http_;
    MainQueue& queue_;
};
