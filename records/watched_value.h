#pragma once
// The value at a watched location, kept by applying the events of its stream: `put`
// replaces the value at the event's path (relative to the location; "/" is the whole),
// `patch` replaces each listed child under the path, and null data deletes. As in the
// JSON-tree stores, an object left without children is no value at all.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kl {

class WatchedValue {
  public:
    WatchedValue();
    ~WatchedValue();
    WatchedValue(WatchedValue&&) noexcept;
    WatchedValue& operator=(WatchedValue&&) noexcept;

    // Applies the data of one `put` or `patch` event (`{"path": ..., "data": ...}`).
    // False, leaving the value unchanged, when the text is no such event (not JSON, no
    // string path, a patch of something other than an object, a path or nesting deeper
    // than 64).
    bool apply(std::string_view type, std::string_view eventData);

    void clear();
    // The value as compact JSON text; none when nothing is there.
    std::optional<std::string> text() const;

  private:
    struct Tree;
    std::unique_ptr<Tree> tree_;
};

}  // namespace kl
