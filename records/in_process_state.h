#pragma once
// The in-process store's records, shared by the files that carry out its requests.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/main_queue.h"

#include "records/in_process_record_store.h"
#include "records/record_json.h"

namespace kl {

// One watch: what it delivers, and how it is opened again when lost.
class InProcessRecordStore::Watch final : public std::enable_shared_from_this<Watch> {
  public:
    Watch(InProcessRecordStore& store, std::string base, std::string name,
          WatchValueCallback onValue, WatchStateCallback onState);

    const std::string& base() const { return base_; }
    const std::string& name() const { return name_; }
    WatchState state() const { return state_; }
    bool ended() const { return ended_; }
    void end() { ended_ = true; }

    // The stream opened: Watching, with the whole value.
    void opened(std::optional<std::string> text);
    void changed(std::optional<std::string> text);
    // A plain answer: the value, NotWatching, and another try after a long wait.
    void answeredPlainly(std::optional<std::string> text);
    // The stream broke or could not be opened: NotWatching, another try after the back-off.
    void lost();

  private:
    void reopenAfter(double seconds);
    bool setState(WatchState state);

    // Valid while `alive_` is: the store's state dies with the store.
    InProcessRecordStore& store_;
    std::weak_ptr<State> alive_;
    const std::string base_;
    const std::string name_;
    WatchValueCallback onValue_;
    WatchStateCallback onState_;
    WatchState state_ = WatchState::NotWatching;
    bool ended_ = false;
    int failures_ = 0;
    unsigned attempt_ = 0;
};

struct InProcessRecordStore::State {
    explicit State(MainQueue& q) : queue(q) {}

    MainQueue& queue;
    // base -> user name -> record text, names in byte order.
    std::map<std::string, std::map<std::string, std::string>> records;
    // Bytes of the record texts, trees and query answers handed out so far.
    mutable std::size_t bytesAnswered = 0;

    const std::string* counted(const std::string* text) const {
        bytesAnswered += text != nullptr ? text->size() : 0;
        return text;
    }

    const std::string* find(const std::string& base, const std::string& name) const {
        auto tree = records.find(base);
        if (tree == records.end()) {
            return nullptr;
        }
        auto it = tree->second.find(name);
        return it == tree->second.end() ? nullptr : &it->second;
    }

    // Off: watches get plain answers.
    bool streams = true;
    // The live watches of each record.
    std::map<std::pair<std::string, std::string>, std::vector<std::weak_ptr<Watch>>> watches;

    std::optional<std::string> textOf(const std::string& base, const std::string& name) const {
        const std::string* text = find(base, name);
        return text != nullptr ? std::optional<std::string>(*text) : std::nullopt;
    }

    // Hands the record's new value to its live watches, on the queue.
    void changed(const std::string& base, const std::string& name) {
        auto it = watches.find({base, name});
        if (it == watches.end()) {
            return;
        }
        std::erase_if(it->second, [](const std::weak_ptr<Watch>& w) {
            auto watch = w.lock();
            return !watch || watch->ended();
        });
        const auto text = textOf(base, name);
        for (const std::weak_ptr<Watch>& weak : it->second) {
            queue.post([weak, text] {
                if (auto watch = weak.lock()) {
                    watch->changed(text);
                }
            });
        }
        if (it->second.empty()) {
            watches.erase(it);
        }
    }

    // Every live watch is lost, as when the store goes away.
    void dropWatches() {
        for (auto& [address, list] : std::exchange(watches, {})) {
            for (const std::weak_ptr<Watch>& weak : list) {
                queue.post([weak] {
                    if (auto watch = weak.lock()) {
                        watch->lost();
                    }
                });
            }
        }
    }

    // What the real store answers for a tree read: one compact object keyed by user name,
    // or null when nothing is stored under the base.
    std::string treeText(const std::string& base) const {
        auto tree = records.find(base);
        if (tree == records.end() || tree->second.empty()) {
            return "null";
        }
        std::string text = "{";
        for (const auto& [name, record] : tree->second) {
            if (text.size() > 1) {
                text += ',';
            }
            text += jsonQuote(name);
            text += ':';
            text += record;
        }
        text += '}';
        return text;
    }
};

}  // namespace kl
