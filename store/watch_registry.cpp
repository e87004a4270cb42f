/*
 * Turns committed writes into events for the streams that watch the keys they touch. watch() reads
 * the current value and puts the queue into the group of its key; destroying the returned Watch
 * takes it out again. committed() finds the groups at, above and below each written key and offers
 * one shared event to all queues of a group. All of this runs under the one mutex in Groups, which
 * also guards the queue count.
 */
#include "store/watch_registry.h"

#include <algorithm>
#include <span>

#include "store/json_text.h"

namespace kl::store {

namespace {

void offerAll(const std::vector<std::shared_ptr<EventQueue>>& queues, const SharedEvent& event) {
    for (const auto& queue : queues) {
        queue->offer(event);
    }
}

// The names of a patch object's members, in order.
std::vector<std::string> memberNames(std::string_view object) {
    std::vector<std::string> names;
    forEachMember(object,
                  [&](std::string_view name, std::string_view) { names.emplace_back(name); });
    return names;
}

}  // namespace

// Only stores its arguments: watch() has already added the queue and counted it, and the
// destructor undoes both. Sharing `groups_` lets a Watch outlive the registry.
WatchRegistry::Watch::Watch(std::shared_ptr<Groups> groups, std::string key,
                            std::shared_ptr<EventQueue> queue, Answer first)
    : groups_(std::move(groups)),
      key_(std::move(key)),
      queue_(std::move(queue)),
      first_(std::move(first)) {}

WatchRegistry::Watch::~Watch() {
    std::lock_guard lock(groups_->mutex);
    const auto found = groups_->byKey.find(key_);
    if (found == groups_->byKey.end()) {
        return;
    }
    auto& queues = found->second.queues;
    // The last queue takes the place of the removed one, which avoids shifting the rest; the order
    // of queues in a group carries no meaning.
    if (const auto it = std::ranges::find(queues, queue_); it != queues.end()) {
        *it = std::move(queues.back());
        queues.pop_back();
        --groups_->count;
    }
    // An empty group must go, so that the next watch of this key makes a new one with a fresh tag.
    if (queues.empty()) {
        groups_->byKey.erase(found);
    }
}

WatchRegistry::WatchRegistry(const RecordTree& tree)
    : tree_(tree), groups_(std::make_shared<Groups>()) {}

std::expected<std::unique_ptr<WatchRegistry::Watch>, std::string> WatchRegistry::watch(
    const KeyPath& path, std::shared_ptr<EventQueue> queue) {
    std::string key = storageKey(path);
    // Under the registry's lock, so that no commit's events fall between the first value and
    // the registration. A commit applied to the tree but not yet reported may reach the
    // stream again after its first put; puts and patches repeat harmlessly.
    std::lock_guard lock(groups_->mutex);
    auto first = tree_.read(path);
    if (!first) {
        return std::unexpected(first.error());
    }
    auto [it, made] = groups_->byKey.try_emplace(key);
    Group& group = it->second;
    // A group already there keeps its tag. Were it replaced by a newer one, writtenAbove could
    // find a commit not yet reported unchanged and leave it out for the older streams.
    if (made) {
        group.path = path;
        group.etag = first->etag;
        group.tagKnown = true;
    }
    group.queues.push_back(queue);
    ++groups_->count;
    return std::make_unique<Watch>(groups_, std::move(key), std::move(queue), std::move(*first));
}

std::size_t WatchRegistry::watchCount() const {
    std::lock_guard lock(groups_->mutex);
    return groups_->count;
}

void WatchRegistry::committed(const std::vector<const WriteJob*>& writes) {
    std::lock_guard lock(groups_->mutex);
    auto& byKey = groups_->byKey;
    if (byKey.empty()) {
        return;
    }
    for (const WriteJob* write : writes) {
        if (write->patch && write->value && *write->value == "{}") {
            continue;  // changes nothing
        }
        const auto& names = write->path.names;
        // The root, then each ancestor, then the written key itself.
        std::string key;
        // For a write to a, b, c the lookups are the empty key, then a, then a and b joined by the
        // separator, then all three. `depth` is the number of names in the watched key.
        for (std::size_t depth = 0; depth <= names.size(); ++depth) {
            if (depth > 0) {
                if (depth > 1) {
                    key += kKeySeparator;
                }
                key += names[depth - 1];
            }
            if (const auto found = byKey.find(key); found != byKey.end()) {
                writtenAtOrBelow(found->second, *write, depth);
            }
        }
        // Every watched key below the written one.
        const std::string below = names.empty() ? std::string() : key + kKeySeparator;
        // The separator at the end of `below` keeps a sibling such as "ab" out of the range of
        // "a". For a write to the root `below` is empty and matches every key, and upper_bound
        // skips the root's own group, which the loop above has served.
        for (auto it = names.empty() ? byKey.upper_bound("") : byKey.lower_bound(below);
             it != byKey.end() && it->first.starts_with(below); ++it) {
            writtenAbove(it->second, *write);
        }
    }
}

// The event's path is what remains of the written path below the watched key: a write to a/b seen
// from a, at depth 1, gives b. The new value's tag isn't looked up here, so it becomes unknown.
void WatchRegistry::writtenAtOrBelow(Group& group, const WriteJob& write, std::size_t depth) {
    group.tagKnown = false;
    std::vector<std::string> relative(write.path.names.begin() + static_cast<long>(depth),
                                      write.path.names.end());
    if (write.patch) {
        const std::string_view object = *write.value;
        offerAll(group.queues, makeDataEvent(StreamEvent::Kind::Patch, std::move(relative),
                                             memberNames(object), object));
        return;
    }
    offerAll(group.queues, makeDataEvent(StreamEvent::Kind::Put, std::move(relative), {},
                                         write.value ? std::string_view(*write.value) : "null"));
}

// `rest` is the way from the written key down to the watched one and is never empty here. With a
// written and a/b/c watched it is b, c: a patch must have the member b, and c is then looked up
// inside it. A deleted or absent value is sent as null.
void WatchRegistry::writtenAbove(Group& group, const WriteJob& write) {
    const auto rest = std::span(group.path.names).subspan(write.path.names.size());
    std::optional<std::string_view> value;
    if (write.patch) {
        const auto member = findMember(*write.value, rest.front());
        if (!member) {
            return;  // the patch leaves this child alone
        }
        value = descend(*member, rest.subspan(1));
    } else if (write.value) {
        value = descend(*write.value, rest);
    }
    const CurrentTag now = tree_.currentTag(group.path);
    // With an unknown tag, as after a write at or below this key, the event is sent without a
    // comparison.
    if (group.tagKnown && now.etag == group.etag) {
        return;
    }
    group.etag = now.etag;
    group.tagKnown = true;
    offerAll(group.queues, makeDataEvent(StreamEvent::Kind::Put, {}, {}, value.value_or("null")));
}

}  // namespace kl::store
