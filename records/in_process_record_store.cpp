/*
 * Keeps records as JSON text in memory and answers through the queue, with a delay and failures
 * that can be set. A request is logged and may use up a planned failure at the moment of the call,
 * while the stored text is read or changed only when the scheduled task runs. Tasks hold the
 * shared State weakly, so they do nothing once the store is gone. setRaw(), raw() and treeText()
 * reach the State directly, past the queue, the log and the failures.
 */
#include "records/in_process_record_store.h"
#include "records/in_process_state.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "records/record_address.h"
#include "records/record_json.h"

namespace kl {

namespace {

template <class Record, class Parse>
void answerRead(const std::string* text, const std::function<void(Record)>& onRecord,
                const RecordStore::NoRecordCallback& onNoRecord, Parse parse) {
    auto parsed = text != nullptr ? parse(*text) : decltype(parse(std::string{})){};
    // No text means nothing is stored, which has to be set by hand because the default parse
    // result above knows nothing of it.
    if (text == nullptr) {
        parsed.result = ReadResult::Missing;
    }
    deliverRead(std::move(parsed), onRecord, onNoRecord);
}

}  // namespace

InProcessRecordStore::InProcessRecordStore(MainQueue& queue, const Clock& clock)
    : queue_(queue), clock_(clock), state_(std::make_shared<State>(queue)) {}

InProcessRecordStore::~InProcessRecordStore() = default;

// Zero, negative and NaN values all give no delay. Tasks already posted keep their due time.
void InProcessRecordStore::setDelay(double seconds) {
    delay_ = seconds > 0 ? seconds : 0.0;
}
// Replaces the count instead of adding to it: failNext(2) followed by failNext(1) leaves one
// failure.
void InProcessRecordStore::failNext(int count) {
    failNext_ = count > 0 ? count : 0;
}
void InProcessRecordStore::setFailAll(bool fail) {
    failAll_ = fail;
    // Turning the failures on drops the watches at once; turning them off only lets later requests
    // through.
    if (fail) {
        state_->dropWatches();
    }
}

bool InProcessRecordStore::takeFailure() {
    // Tested first so that planned failures are not used up meanwhile: after failNext(2), three
    // requests under failAll_ leave the count at 2.
    if (failAll_) {
        return true;
    }
    if (failNext_ > 0) {
        --failNext_;
        return true;
    }
    return false;
}

void InProcessRecordStore::schedule(std::function<void(State&)> work, const std::string* mutated) {
    std::weak_ptr<State> weak = state_;
    auto task = [weak, work = std::move(work)] {
        if (auto state = weak.lock()) {
            work(*state);
        }
    };
    // Without a delay the task is due at minus infinity, which is at or before whatever time the
    // clock shows.
    double due = delay_ > 0 ? clock_.now() + delay_ : -std::numeric_limits<double>::infinity();
    // Writes and deletes of one address must not overtake each other when the delay is shortened.
    // With a delay of 5 at time 10 the first is due at 15; a second made at 11 without delay is
    // moved from minus infinity to 15 as well. Reads pass null and are not held back, so they can
    // run before an earlier delayed write.
    if (mutated != nullptr) {
        // Tasks due at the same time run in posting order, so equal is late enough.
        auto [last, first] = lastMutationDue_.try_emplace(*mutated, due);
        if (!first) {
            last->second = std::max(last->second, due);
            due = last->second;
        }
    }
    queue_.postAt(due, std::move(task));
}

// Returns whether the read is to be answered from the store. An empty name gives false without a
// log entry and without using up a planned failure.
bool InProcessRecordStore::sendRead(const std::string& base, const std::string& name) {
    if (name.empty()) {
        return false;
    }
    log_.push_back({Method::Get, recordAddress(base, name)});
    return !takeFailure();
}

void InProcessRecordStore::put(const std::string& base, const std::string& name, std::string body) {
    if (name.empty()) {
        return;
    }
    log_.push_back({Method::Put, recordAddress(base, name)});
    // A failed write stays in the log but changes nothing, and the caller is not told.
    if (takeFailure()) {
        return;
    }
    // The pointer into log_ is used only during this call to schedule(), so later growth of the
    // log does no harm. changed() comes after the assignment, when the new text is in place.
    schedule(
        [base, name, body = std::move(body)](State& state) {
            state.records[base][name] = body;
            state.changed(base, name);
        },
        &log_.back().address);
}

void InProcessRecordStore::write(const std::string& base, const std::string& name,
                                 const User& record) {
    put(base, name, toJson(record));
}

void InProcessRecordStore::write(const std::string& base, const std::string& name,
                                 const GameUser& record) {
    put(base, name, toJson(record));
}

template <class Record, class Parse>
void InProcessRecordStore::readRecord(const std::string& base, const std::string& name,
                                      std::function<void(Record)> onRecord,
                                      NoRecordCallback onNoRecord, Parse parse) {
    // Whether the read fails is settled now, but the failure is reported by the task, after the
    // same delay as an answer. The record is looked up when the task runs, so writes carried out
    // by then are seen.
    const bool fail = !sendRead(base, name);
    schedule([=, onRecord = std::move(onRecord),
              onNoRecord = std::move(onNoRecord)](const State& state) {
        if (fail) {
            if (onNoRecord) {
                onNoRecord(ReadResult::Failed);
            }
            return;
        }
        answerRead(state.counted(state.find(base, name)), onRecord, onNoRecord, parse);
    });
}

void InProcessRecordStore::readUser(const std::string& base, const std::string& name,
                                    UserCallback onRecord, NoRecordCallback onNoRecord) {
    readRecord<User>(base, name, std::move(onRecord), std::move(onNoRecord),
                     [](const std::string& text) { return parseUser(text); });
}

void InProcessRecordStore::readGameUser(const std::string& base, const std::string& name,
                                        GameUserCallback onRecord, NoRecordCallback onNoRecord) {
    readRecord<GameUser>(base, name, std::move(onRecord), std::move(onNoRecord),
                         [](const std::string& text) { return parseGameUser(text); });
}

void InProcessRecordStore::readTree(const std::string& base, TreeCallback onTree,
                                    FailureCallback onFailure) {
    log_.push_back({Method::Get, treeAddress(base)});
    const bool fail = takeFailure();
    schedule([fail, base, onTree = std::move(onTree),
              onFailure = std::move(onFailure)](const State& state) {
        if (fail) {
            if (onFailure) {
                onFailure();
            }
        } else if (onTree) {
            std::string text = state.treeText(base);
            // The size has to be taken before the text is moved into the callback.
            state.bytesAnswered += text.size();
            onTree(std::move(text));
        }
    });
}

void InProcessRecordStore::remove(const std::string& base, const std::string& name) {
    if (name.empty()) {
        return;
    }
    log_.push_back({Method::Delete, recordAddress(base, name)});
    if (takeFailure()) {
        return;
    }
    // Ordered with put() by the shared address. A tree that loses its last record is erased too,
    // and changed() is called even if there was no record to delete.
    schedule(
        [base, name](State& state) {
            auto tree = state.records.find(base);
            if (tree != state.records.end()) {
                tree->second.erase(name);
                if (tree->second.empty()) {
                    state.records.erase(tree);
                }
            }
            state.changed(base, name);
        },
        &log_.back().address);
}

// Takes effect before returning and does not check the text, so malformed JSON can be stored. A
// write still waiting in the queue will replace it later.
void InProcessRecordStore::setRaw(const std::string& base, const std::string& name,
                                  std::string text) {
    state_->records[base][name] = std::move(text);
    state_->changed(base, name);
}

// Returns a copy, which stays valid when the record is replaced or removed.
std::optional<std::string> InProcessRecordStore::raw(const std::string& base,
                                                     const std::string& name) const {
    const std::string* text = state_->find(base, name);
    return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
}

std::size_t InProcessRecordStore::bytesAnswered() const {
    return state_->bytesAnswered;
}

// Builds the same text that readTree() answers with, but leaves out the adding to bytesAnswered
// done there.
std::string InProcessRecordStore::treeText(const std::string& base) const {
    return state_->treeText(base);
}

}  // namespace kl
