#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "store/committer.h"
#include "store/event_queue.h"
#include "store/key_path.h"
#include "store/record_tree.h"

namespace kl::store {

// The streamed reads in progress, by the key they watch, and the events each commit makes for
// them. A commit looks up only the watched keys it can change: those at or above each written
// key, and the range of keys below it. Each event is made once per watched key and shared by
// every stream of that key.
class WatchRegistry {
    struct Groups;

  public:
    // One stream's place in the registry, left when it is destroyed.
    class Watch {
      public:
        Watch(std::shared_ptr<Groups> groups, std::string key, std::shared_ptr<EventQueue> queue,
              Answer first);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

        EventQueue& queue() { return *queue_; }
        // The value when the stream began: the data of its first put.
        Answer& first() { return first_; }

      private:
        std::shared_ptr<Groups> groups_;
        std::string key_;
        std::shared_ptr<EventQueue> queue_;
        Answer first_;
    };

    explicit WatchRegistry(const RecordTree& tree);
    WatchRegistry(const WatchRegistry&) = delete;
    WatchRegistry& operator=(const WatchRegistry&) = delete;

    // Starts a stream of `path` into `queue`: reads the value for its first put and registers
    // the queue, so that every later commit reaches it. Fails like a read that finds the answer
    // memory spent.
    std::expected<std::unique_ptr<Watch>, std::string> watch(const KeyPath& path,
                                                             std::shared_ptr<EventQueue> queue);

    // On the writer thread, after each commit, with its writes in commit order.
    void committed(const std::vector<const WriteJob*>& writes);

    std::size_t watchCount() const;

  private:
    struct Group {
        KeyPath path;
        std::vector<std::shared_ptr<EventQueue>> queues;
        // The tag of the value when last known, to tell whether a write above changed it.
        std::string etag;
        bool tagKnown = false;
    };
    struct Groups {
        std::mutex mutex;
        std::map<std::string, Group, std::less<>> byKey;
        std::size_t count = 0;
    };

    void writtenAtOrBelow(Group& group, const WriteJob& write, std::size_t depth);
    void writtenAbove(Group& group, const WriteJob& write);

    const RecordTree& tree_;
    std::shared_ptr<Groups> groups_;
};

}  // namespace kl::store
