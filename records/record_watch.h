#pragma once
// A watch of one record: the store delivers the record's whole value when it is first
// known and again at each change, on the main thread, until the watch is ended.

#include <memory>
#include <utility>

namespace kl {

// Watching: changes arrive as they are made. NotWatching: they do not (the store has no
// streams, the stream is lost and being opened again, or the watch has ended): a caller
// that must not miss a change reads the record itself meanwhile.
enum class WatchState { Watching, NotWatching };

// Ends its watch when destroyed or ended: nothing of the watch runs afterwards, not even
// a value already on its way. Movable, main thread only. Held in a controller's member,
// it ends the watch when the screen closes.
class RecordWatch {
  public:
    // What a store keeps of one running watch; destroying it ends the watch.
    class Source {
      public:
        virtual ~Source() = default;
        virtual WatchState state() const = 0;
    };

    RecordWatch() = default;
    explicit RecordWatch(std::unique_ptr<Source> source) : source_(std::move(source)) {}

    WatchState state() const { return source_ ? source_->state() : WatchState::NotWatching; }
    // False once ended (or moved from).
    bool active() const { return source_ != nullptr; }
    void end() { source_.reset(); }

  private:
    std::unique_ptr<Source> source_;
};

}  // namespace kl
